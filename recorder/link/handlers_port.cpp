// The script's raw links on the recorder's ports: port 2 (open, text, checksummed lines, bytes, a line,
// array bytes, handshake lines, close), one text write on port 1, input flushing, and the FTDI chip's
// bit-bang pins and EEPROM. Each statement converts its operands and calls one port-layer operation.
#include "recorder/link/handlers_port.h"

#include "engine/convert.h"
#include "engine/extension.h"
#include "platform/Platform.h"
#include "recorder/link/ftdi.h"
#include "platform/ports/ports.h"
#include "recorder/link/protocol.h"

namespace {

// A text and a number for one operation on port 2: SOPEN2 name, baud index (a port that does not open is
// not reported; later port-2 statements do nothing), SWRITE2 text, flags (as it is (0), or as a
// checksummed sentence line) and SWRITEN2 text, n (the first n bytes of the text's UTF-8 form).
template <auto Operation>
void h_text_and_number(TCL_EXECUTE &ex, PC_P &ic)
{
    const QString text = ex.getstr(ic);
    const double n = ex.getnum(ic);
    if (!ex.rterror)
        Operation(text, trunc16(n));
}

// SOPEN2 name, baud: the baud index, or the TCP port of a name that is a TCP address (up to 65535).
void h_sopen2(TCL_EXECUTE &ex, PC_P &ic)
{
    const QString name = ex.getstr(ic);
    const double baud = ex.getnum(ic);
    if (!ex.rterror)
        Utils::SOpen2(name, trunc_u16(baud));
}

// SREAD2 s: one line from port 2 into the string variable. The argument must be a plain string
// variable and nothing else: a literal, a character of a variable or a longer expression (s1 + "x"
// too, though it begins with the variable) names no place for the line.
void h_sread2(TCL_EXECUTE &ex, PC_P &ic)
{
    PC_P peek = ic;
    const uint16_t code = ex.rd16(peek);
    const uint16_t index = ex.rd16(peek);
    const uint16_t next = ex.rd16(peek);
    if (ex.rterror)
        return;
    if (code != I_SBUFF_A || index >= NUM_SBUFFERS || next == OP_SPLUS) {
        ex.fail(RT_PARAM_ERROR);
        return;
    }
    ex.getstr(ic); // moves past the argument
    if (!ex.rterror)
        Utils::SRead2(index);
}

// SWABF2 array, n: the array's first n elements as bytes.
void h_swabf2(TCL_EXECUTE &ex, PC_P &ic)
{
    const double a = ex.getnum(ic);
    const double n = ex.getnum(ic);
    if (!ex.rterror)
        Utils::SWriteB2(trunc16(a), trunc16(n));
}

// SRABF2 array, n: the bytes waiting on port 2 into the array, at most n.
void h_srabf2(TCL_EXECUTE &ex, PC_P &ic)
{
    const double a = ex.getnum(ic);
    const double n = ex.getnum(ic);
    if (!ex.rterror)
        Utils::SReadB2(trunc16(a), trunc16(n));
}

// SHAND2 flags: open (bit 7), DTR (bit 0), RTS (bit 1), close afterwards (bit 6).
void h_shand2(TCL_EXECUTE &ex, PC_P &ic)
{
    const double flags = ex.getnum(ic);
    if (!ex.rterror)
        Utils::SHand2(trunc32(flags));
}

void h_sclose2(TCL_EXECUTE &, PC_P &)
{
    Utils::SClose2();
}

// SWRITE text: the text's UTF-8 bytes on port 1, the recorder port. The recorder takes them as a command:
// during online acquisition its stream ends there.
void h_swrite(TCL_EXECUTE &ex, PC_P &ic)
{
    const QString text = ex.getstr(ic);
    if (ex.rterror)
        return;
    if (!text.isEmpty())
        command_to_recorder();
    Utils::SWrite1(text);
}

// SFLUSH n: drops what waits on port 1 (n below 2) or port 2.
void h_sflush(TCL_EXECUTE &ex, PC_P &ic)
{
    const double n = ex.getnum(ic);
    if (!ex.rterror)
        Utils::SFlush(trunc16(n));
}

// BITS n: the FTDI pins; a chip that is missing or fails ends the run, after an alert when it was the
// plain open command.
void h_bits(TCL_EXECUTE &ex, PC_P &ic)
{
    const double n = ex.getnum(ic);
    if (ex.rterror)
        return;
    const uint16_t command = uint16_t(trunc32(n) & 0xFFFF);
    if (bitbang(command) == 0)
        return;
    if (command == 0x100)
        platform::current().alert(QStringLiteral("Error: "), QStringLiteral("FTDI Chip Interface not found"),
                                  {QStringLiteral("OK")});
    ex.fail(RT_IO_ERROR);
}

// RFTDI vendor, product: the chip's EEPROM identity into the print window.
void h_rftdi(TCL_EXECUTE &ex, PC_P &ic)
{
    const double vendor = ex.getnum(ic);
    const double product = ex.getnum(ic);
    if (ex.rterror)
        return;
    if (read_ftdi(uint16_t(trunc32(vendor)), uint16_t(trunc32(product))) != 0)
        ex.fail(RT_IO_ERROR);
}

// WFTDI vendor, product, new product, name: rewrites the chip's product id and name.
void h_wftdi(TCL_EXECUTE &ex, PC_P &ic)
{
    const double vendor = ex.getnum(ic);
    const double product = ex.getnum(ic);
    const double newProduct = ex.getnum(ic);
    const QString name = ex.getstr(ic);
    if (ex.rterror)
        return;
    if (write_ftdi(uint16_t(trunc32(vendor)), uint16_t(trunc32(product)), uint16_t(trunc32(newProduct)), name) != 0)
        ex.fail(RT_IO_ERROR);
}

double fn_sget2(TCL_EXECUTE &, PC_P &)
{
    return double(sget2() & 0xFF);
}

double fn_sbav2(TCL_EXECUTE &, PC_P &)
{
    return double(savb2() & 0xFFFF);
}

double fn_skey2(TCL_EXECUTE &, PC_P &)
{
    return double(getshand2() & 0xFFFF);
}

// SCHECK2 name baud: opens the port as port 2.
double fn_scheck2(TCL_EXECUTE &ex, PC_P &ic)
{
    const QString name = ex.getstr(ic);
    const double baud = ex.getnum(ic);
    return ex.rterror ? 0 : ZDUtils::ChkSPortO(name, trunc16(baud));
}

} // namespace

void register_port_statements(HandlerTable &t)
{
    t[I_SOPEN2] = h_sopen2;
    t[I_SWRITE2] = h_text_and_number<Utils::SWrite2>;
    t[I_SWRITEN2] = h_text_and_number<Utils::SWriteN2>;
    t[I_SREAD2] = h_sread2;
    t[I_SWABF2] = h_swabf2;
    t[I_SRABF2] = h_srabf2;
    t[I_SHAND2] = h_shand2;
    t[I_SCLOSE2] = h_sclose2;
    t[I_SWRITE] = h_swrite;
    t[I_SFLUSH] = h_sflush;
    t[I_BITS] = h_bits;
    t[I_RFTDI] = h_rftdi;
    t[I_WFTDI] = h_wftdi;
}

void register_port_values(ValueHandlerTable &t)
{
    t[I_SGET2] = fn_sget2;
    t[I_SBAV2] = fn_sbav2;
    t[I_SKEY_A] = fn_skey2;
    t[I_SCHECKP_A] = fn_scheck2;
}
