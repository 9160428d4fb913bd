#include "handlers.h"

void register_random_handlers(HandlerTable &)
{
}
