// The engine's own statement groups: each registers its handlers in one function; the subsystems add
// theirs through the extension point (extension.h).
#include "engine/handlers.h"
#include "engine/extension.h"

void register_engine_statement_handlers(HandlerTable &t)
{
    register_time_handlers(t);
    register_assign_handlers(t);
    register_control_handlers(t);
    register_print_handlers(t);
    register_array_handlers(t);
    register_random_handlers(t);
    register_timer_handlers(t);
    register_message_handlers(t);
    register_file_handlers(t);
    register_xls_handlers(t);
    register_zip_handlers(t);
    // Every form of DRAW belongs to the screens; the engine reads its second keyword, so that one nobody
    // serves (or a form whose group is not loaded) does nothing.
    t[I_DRAW] = known_second_keyword_statement<I_DRAW>;
}

void register_engine_second_keywords(SecondKeywordTable &t)
{
    register_timer_second_keywords(t);
    register_file_second_keywords(t);
}
