#include "handlers.h"

void register_control_handlers(HandlerTable &)
{
}
