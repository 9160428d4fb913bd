#include "handlers.h"

void register_message_handlers(HandlerTable &)
{
}
