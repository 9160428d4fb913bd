// The named string items (system strings and string functions): their names, their codes and the
// operands each takes. The compiler reads the operands from the source line by this table; the string
// evaluator steps over the items of an expression that was cut short by the same table, so the two never
// disagree on where an item ends.
#pragma once

#include "engine/opcodes.h"

#include <cstdint>

// How an item takes its operands.
enum class StringOperands : uint8_t {
    None,
    Index,        // [numeric]
    FormatParen,  // (string, numeric): NUMSTR, NUMSTRX
    NumParen,     // (numeric): MS2HMS
    StrParen,     // (string) with "(" right behind the name: FSTR, IFSTR
    StrtokParen,  // (string, string, numeric)
    StrtoklParen, // (string, string, numeric, numeric)
    Select,       // numeric, optional string, optional string (a missing one is written as the empty literal)
    FileStr,      // optional string, numeric
    TwoNum,       // numeric, numeric
    Gstr,         // string, numeric, numeric, string
};

// The operands in program order, one letter each: 'n' a numeric expression, 's' a string expression.
constexpr const char *string_operand_order(StringOperands k)
{
    switch (k) {
    case StringOperands::None: return "";
    case StringOperands::Index: return "n";
    case StringOperands::FormatParen: return "sn";
    case StringOperands::NumParen: return "n";
    case StringOperands::StrParen: return "s";
    case StringOperands::StrtokParen: return "ssn";
    case StringOperands::StrtoklParen: return "ssnn";
    case StringOperands::Select: return "nss";
    case StringOperands::FileStr: return "sn";
    case StringOperands::TwoNum: return "nn";
    case StringOperands::Gstr: return "snns";
    }
    return "";
}

struct NamedStringItem {
    const char *name;
    uint16_t code;
    StringOperands operands;
};

// Tried in this order; names match as prefixes, so a longer name stands before a shorter one it begins
// with (NUMSTRX before NUMSTR, STRTOKL before STRTOK).
inline constexpr NamedStringItem named_string_items[] = {
    {"PATH", I_GPATH_A, StringOperands::None},
    {"FNAM", I_GFNAM_A, StringOperands::None},
    {"HPATH", I_HPATH_A, StringOperands::None},
    {"MSRES", I_MSRES_A, StringOperands::None},
    {"USERID", I_USERID_A, StringOperands::None},
    {"USERSC1", I_USERSC1_A, StringOperands::None},
    {"USERSC2", I_USERSC2_A, StringOperands::None},
    {"USERSN", I_USERSN_A, StringOperands::None},
    {"USERNM", I_USERNM_A, StringOperands::None},
    {"UDPA", I_UDPA_A, StringOperands::None},
    {"TCPA", I_TCPA_A, StringOperands::None},
    {"TAB", I_TAB_A, StringOperands::None},
    {"CR", I_CR_A, StringOperands::None},
    {"LF", I_LF_A, StringOperands::None},
    {"CTIME", I_CTIME_A, StringOperands::None},
    {"CDATE", I_CDATE_A, StringOperands::None},
    {"ZDRSTAT", I_ZDSTAT_A, StringOperands::None},
    {"ENDLINE", I_ENDLINE_A, StringOperands::None},
    {"EOL", I_ENDLINE_A, StringOperands::None},
    {"FONT", I_FONT_A, StringOperands::None},
    {"DIRPATH", I_DIRPATH_A, StringOperands::None},
    {"FEXTENS", I_FEXTENS_A, StringOperands::None},
    {"EBS", I_EBUS_A, StringOperands::Index},
    {"ISML", I_SMLD_A, StringOperands::Index},
    {"DTEXT", I_DTEXT, StringOperands::Index},
    {"CHNDEF", I_CHNDEF, StringOperands::Index},
    {"NUMSTRX", I_NUMSTRX, StringOperands::FormatParen},
    {"NUMSTR", I_NUMSTR, StringOperands::FormatParen},
    {"SELECT", I_SELECT, StringOperands::Select},
    {"FILESTR", I_FILESTR, StringOperands::FileStr},
    {"XLSXS", I_XLSXS_A, StringOperands::TwoNum},
    {"XLSS", I_XLSS_A, StringOperands::TwoNum},
    {"XLSXN", I_XLSXN_A, StringOperands::None},
    {"XLSN", I_XLSN_A, StringOperands::None},
    {"ZDD_TIME", I_ZDDTIME_A, StringOperands::None},
    {"ZDD_DATE", I_ZDDDATE_A, StringOperands::None},
    {"ZDD_DURATION", I_ZDDDURATION_A, StringOperands::None},
    {"ZDD_NM", I_ZDDNAME_A, StringOperands::Index},
    {"ZDO_NM", I_ZDONAME_A, StringOperands::Index},
    {"ZDD_UN", I_ZDDUNIT_A, StringOperands::Index},
    {"MS2HMS", I_MS2HMS, StringOperands::NumParen},
    {"FSTR", I_FSTR_A, StringOperands::StrParen},
    {"IFSTR", I_IFSTR_A, StringOperands::StrParen},
    {"STRTOKL", I_STRTOKL_A, StringOperands::StrtoklParen},
    {"GSTR", I_GSTR_A, StringOperands::Gstr},
    {"STRTOK", I_STRTOK_A, StringOperands::StrtokParen},
};
