#include "engine/array_io.h"

#include "engine/TCL_EXECUTE.h"
#include "engine/arrays.h"
#include "engine/convert.h"
#include "engine/file_ops.h"
#include "engine/plist.h"
#include "engine/safe_format.h"
#include "engine/script_file.h"
#include "engine/string_functions.h"
#include "engine/text_files.h"
#include "engine/textcodec.h"

#include "platform/Platform.h"

#include <QFile>
#include <QFileInfo>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The variable store: string variables 100 down to 90, then numeric variables 1000 down to 950; the
// older layout held string variables 100 down to 91 and numeric variables 1000 down to 951.
constexpr int STORE_STRINGS = 11;
constexpr int STORE_NUMBERS = 51;
constexpr int OLD_STORE_STRINGS = 10;
constexpr int OLD_STORE_NUMBERS = 50;

bool array_mode(double flags, int32_t &array)
{
    const uint32_t low = uint32_t(uint64_t(trunc64(flags)));
    array = int16_t(uint16_t(low >> 16));
    return (low & 3) == 2;
}

ABUFF *numbered_array(int32_t a)
{
    return a >= 1 && a <= NUM_ABUFFERS ? &abuffers[a - 1] : nullptr;
}


int32_t import_int16_file(const QString &path, ABUFF &a)
{
    const std::optional<QByteArray> read = read_script_file(path, MAX_DATA_FILE_BYTES);
    if (!read)
        return -1;
    const QByteArray &bytes = *read;
    const uint64_t count = uint64_t(bytes.size()) / 2;
    if (count + 2 > ARRAY_MAX_SIZE || !redefine_elements(a, uint32_t(count + 2)))
        return -3;
    const auto *p = reinterpret_cast<const uint8_t *>(bytes.constData());
    for (uint64_t i = 0; i < count; ++i)
        a.ADRESS[i] = double(int16_t(uint16_t(p[2 * i] | (p[2 * i + 1] << 8))));
    a.CPOS = uint32_t(count + 1);
    return 0;
}

} // namespace

int32_t AImport(const QString &path, int16_t a, int16_t c, uint16_t t)
{
    if (a >= 1 && a <= NUM_ABUFFERS)
        return stringtable2array(path, uint16_t(a), uint16_t(c), t);
    if (a >= -NUM_ABUFFERS && a <= -1)
        return import_int16_file(path, abuffers[-a - 1]);
    return -1;
}

int32_t AExport(const TCL_EXECUTE &ex, const QString &path, int16_t a, QString *reason)
{
    ABUFF *arr = numbered_array(a);
    if (!arr)
        return -1;
    if (arr->SIZE == 0 || !arr->ADRESS)
        return -2;
    const QByteArray end = ex.endline.toUtf8();
    QByteArray text;
    for (uint32_t i = 0; i < arr->SIZE; ++i) {
        text += safe_format_double(ex.number_format, arr->ADRESS[i]).toUtf8();
        text += end;
    }
    // A file that cannot be created is the statement's own failure; one that fills up half-way is a
    // write failure (a regular file stays as it was).
    switch (write_whole_file(path, text, reason)) {
    case WholeWrite::Done:
        return 0;
    case WholeWrite::NotOpened:
        return -1;
    case WholeWrite::Failed:
        break;
    }
    return AEXPORT_WRITE_FAILED;
}

namespace {

int32_t load_array_lines(const QByteArray &bytes, ABUFF &a)
{
    const std::optional<QString> utf8 = textcodec::decodeUtf8(bytes);
    const QString text = utf8 ? *utf8 : textcodec::decodeMacRoman(bytes);
    // A file that holds no line gives no element: it is refused, and the array stays as it was.
    if (text.isEmpty())
        return -3;
    const QStringList parts = text.split(QLatin1Char('\n'));
    if (!redefine_elements(a, uint32_t(parts.size())))
        return -4;
    // Only the number at the line's start counts, by the rule of STRNUM: "0x1A", "nan" and "inf" hold
    // none and give 0, so a data file's missing-value mark never puts NaN into every statistic behind it.
    for (qsizetype i = 0; i < parts.size(); ++i)
        a.ADRESS[i] = leadingNumber(parts.at(i));
    return 0;
}

} // namespace

int32_t LoadArray(const QString &path, ABUFF &a)
{
    if (a.SIZE == 0 || !a.ADRESS)
        return -1;
    const std::optional<QByteArray> read = read_script_file(path, MAX_DATA_FILE_BYTES);
    if (!read)
        return -2;
    return load_array_lines(*read, a);
}

QString store_number_text(double v)
{
    char text[512];
    std::snprintf(text, sizeof text, "%f", v);
    // The old stores wrote "%f", which loses small values (1e-7 becomes 0.000000) and digits behind the
    // sixth decimal: where it does, the shortest exact text is written instead.
    if (std::strtod(text, nullptr) == v)
        return QString::fromLatin1(text);
    const std::to_chars_result r = std::to_chars(text, text + sizeof text - 1, v);
    return QString::fromLatin1(text, int(r.ptr - text));
}

double stored_number(const QString &text)
{
    const QByteArray bytes = text.toLatin1();
    char *end = nullptr;
    const double v = std::strtod(bytes.constData(), &end);
    return end == bytes.constData() ? 0.0 : v;
}

bool Vars_Store(const QString &path, double flags, QString *reason)
{
    int32_t array = 0;
    QStringList entries;
    if (array_mode(flags, array)) {
        const ABUFF *a = numbered_array(array);
        if (!a || a->SIZE == 0 || !a->ADRESS)
            return false;
        entries.reserve(qsizetype(a->SIZE));
        for (uint32_t i = 0; i < a->SIZE; ++i)
            entries << store_number_text(a->ADRESS[i]);
    } else {
        for (int k = 0; k < STORE_STRINGS; ++k)
            entries << (sbuffers[NUM_SBUFFERS - 1 - k].isNull() ? QStringLiteral("") : sbuffers[NUM_SBUFFERS - 1 - k]);
        for (int k = 0; k < STORE_NUMBERS; ++k)
            entries << store_number_text(buffers[NUM_BUFFERS - 1 - k]);
    }
    if (write_whole_file(path, plist::writeStringArray(entries), reason) != WholeWrite::Done) {
        platform::current().log(QStringLiteral("Failed to write file: ") + path);
        return false;
    }
    return true;
}

bool Vars_Restore(const QString &path, double flags)
{
    QStringList entries;
    if (const std::optional<QByteArray> read = read_script_file(path, MAX_TEXT_FILE_BYTES))
        entries = plist::readStringArray(*read).value_or(QStringList());

    int32_t array = 0;
    if (array_mode(flags, array)) {
        ABUFF *a = numbered_array(array);
        if (!a || entries.isEmpty())
            return false;
        if (!redefine_elements(*a, uint32_t(entries.size())))
            return false;
        for (qsizetype i = 0; i < entries.size(); ++i)
            a->ADRESS[i] = stored_number(entries.at(i));
        return true;
    }

    int strings = 0;
    int numbers = 0;
    if (entries.size() >= STORE_STRINGS + STORE_NUMBERS) {
        strings = STORE_STRINGS;
        numbers = STORE_NUMBERS;
    } else if (entries.size() == OLD_STORE_STRINGS + OLD_STORE_NUMBERS) {
        strings = OLD_STORE_STRINGS;
        numbers = OLD_STORE_NUMBERS;
    } else {
        return false;
    }
    for (int k = 0; k < strings; ++k) {
        const QString &text = entries.at(k);
        sbuffers[NUM_SBUFFERS - 1 - k] = text.isNull() ? QStringLiteral("") : text;
    }
    // Full double precision: the older reader's single-precision step turned 1234567.891 into
    // 1234567.875.
    for (int k = 0; k < numbers; ++k)
        buffers[NUM_BUFFERS - 1 - k] = stored_number(entries.at(strings + k));
    return true;
}
