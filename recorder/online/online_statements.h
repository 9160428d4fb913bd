// The online acquisition's share of the recorder extension: its statements, values and second keywords.
#pragma once

#include "engine/extension.h"

void register_online_statements(HandlerTable &t);
void register_online_values(ValueHandlerTable &t);
void register_online_second_keywords(SecondKeywordTable &t);
