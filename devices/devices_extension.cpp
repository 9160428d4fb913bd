// The script's socket statements: each converts its operands, calls the socket layer and turns what was
// received into a script array or a string variable.
#include "devices/devices_extension.h"

#include "platform/ports/sockets.h"
#include "engine/arrays.h"
#include "engine/convert.h"
#include "engine/extension.h"
#include "platform/Platform.h"
#include "engine/textcodec.h"

#include <algorithm>
#include <vector>

namespace {

// The receive buffer of the socket reads.
constexpr int32_t RECEIVE_BYTES = 16384;

// UDPR and TCPR: n >= 0 replaces array n (1 for a number outside 1..100) with one element per byte; n < 0
// sets string variable -n (1 outside 1..100) to the bytes as Mac Roman text up to the first zero byte.
void store_received(int32_t n, const uint8_t *bytes, int32_t count)
{
    count = std::clamp(count, 0, RECEIVE_BYTES);
    if (n < 0) {
        const int64_t v = -int64_t(n);
        const int index = v >= 1 && v <= NUM_SBUFFERS ? int(v) - 1 : 0;
        const auto *end = std::find(bytes, bytes + count, uint8_t(0));
        sbuffers[index] = textcodec::decodeMacRoman(
            QByteArray(reinterpret_cast<const char *>(bytes), qsizetype(end - bytes)));
        return;
    }
    ABUFF &a = abuffers[n >= 1 && n <= NUM_ABUFFERS ? n - 1 : 0];
    free_abuff(a);
    if (count == 0 || !allocate_like(a, uint32_t(count)))
        return;
    for (int32_t i = 0; i < count; ++i)
        a.ADRESS[i] = bytes[i];
    a.CPOS = 0;
}

// The low byte of a number truncated to 16 bits (out of range gives 0).
uint8_t low_byte(double v)
{
    return uint8_t(trunc16(v) & 0xFF);
}

void h_udpo(TCL_EXECUTE &ex, PC_P &ic)
{
    const QString address = ex.getstr(ic);
    const double port = ex.getnum(ic);
    if (!ex.rterror)
        udp_open(address.toUtf8(), trunc32(port));
}

void h_udpc(TCL_EXECUTE &, PC_P &)
{
    udp_close();
}

// UDPW n: array n's elements as bytes in one datagram; an array number outside 1..100 sends nothing.
void h_udpw(TCL_EXECUTE &ex, PC_P &ic)
{
    const int32_t n = trunc32(ex.getnum(ic));
    if (ex.rterror || n < 1 || n > NUM_ABUFFERS)
        return;
    const ABUFF &a = abuffers[n - 1];
    if (a.SIZE > UDP_BUFFER_BYTES)
        return; // the socket layer refuses it; nothing is reported
    QByteArray bytes;
    for (uint32_t i = 0; i < a.SIZE; ++i)
        bytes.append(char(low_byte(a.ADRESS[i])));
    udp_write_bytes(bytes);
}

void h_udps(TCL_EXECUTE &ex, PC_P &ic)
{
    const QString text = ex.getstr(ic);
    if (!ex.rterror)
        udp_write_bytes(text.toUtf8());
}

// UDPR n: the next datagram, taken off the queue, whatever array or string variable n names (the read
// count is the size of the datagram that waits).
void h_udpr(TCL_EXECUTE &ex, PC_P &ic)
{
    const int32_t n = trunc32(ex.getnum(ic));
    if (ex.rterror)
        return;
    std::vector<uint8_t> buf(RECEIVE_BYTES, 0);
    const int32_t waiting = std::clamp(udp_getlen(nullptr), 0, RECEIVE_BYTES);
    const int32_t count = udp_read(waiting, buf.data());
    store_received(n, buf.data(), count);
}

void h_tcpo(TCL_EXECUTE &ex, PC_P &ic)
{
    const QString address = ex.getstr(ic);
    const double port = ex.getnum(ic);
    if (ex.rterror)
        return;
    const int32_t res = tcp_open(address.toUtf8(), trunc32(port));
    if (res != 0) {
        platform::current().alert(QStringLiteral("Error"), QString::asprintf("TCP :%3.0f", double(res)),
                                  {QStringLiteral("OK")});
        ex.fail(RT_IO_ERROR);
    }
}

void h_tcpc(TCL_EXECUTE &, PC_P &)
{
    tcp_close();
}

void h_tcpw(TCL_EXECUTE &ex, PC_P &ic)
{
    const double v = ex.getnum(ic);
    if (ex.rterror)
        return;
    const uint8_t b = low_byte(v);
    tcp_write(&b, 1);
}

void h_tcps(TCL_EXECUTE &ex, PC_P &ic)
{
    const QString text = ex.getstr(ic);
    if (ex.rterror)
        return;
    const QByteArray bytes = text.toUtf8();
    tcp_write(reinterpret_cast<const uint8_t *>(bytes.constData()), int32_t(bytes.size()));
}

// TCPR n: what waits (after up to 100 ms); the bytes actually received are stored, however many.
void h_tcpr(TCL_EXECUTE &ex, PC_P &ic)
{
    const int32_t n = trunc32(ex.getnum(ic));
    if (ex.rterror)
        return;
    std::vector<uint8_t> buf(RECEIVE_BYTES, 0);
    const int32_t waiting = std::clamp(tcp_getlen(nullptr), 0, RECEIVE_BYTES);
    const int32_t got = waiting > 0 ? tcp_read(buf.data(), waiting) : 0;
    store_received(n, buf.data(), std::max(got, 0));
}

double fn_udpn(TCL_EXECUTE &, PC_P &)
{
    return udp_getlen(nullptr);
}

double fn_tcpn(TCL_EXECUTE &, PC_P &)
{
    return tcp_getlen(nullptr);
}

void item_udpa(TCL_EXECUTE &, PC_P &, QString &out)
{
    QByteArray sender;
    udp_getlen(&sender);
    out += textcodec::decodeMacRoman(sender);
}

void item_tcpa(TCL_EXECUTE &, PC_P &, QString &out)
{
    QByteArray address;
    tcp_getlen(&address);
    out += textcodec::decodeMacRoman(address);
}

} // namespace

void register_devices_extension()
{
    EngineExtension e;
    e.name = "devices";
    e.statements = [](HandlerTable &t) {
        t[I_UDPO] = h_udpo;
        t[I_UDPC] = h_udpc;
        t[I_UDPW] = h_udpw;
        t[I_UDPS] = h_udps;
        t[I_UDPR] = h_udpr;
        t[I_TCPO] = h_tcpo;
        t[I_TCPC] = h_tcpc;
        t[I_TCPW] = h_tcpw;
        t[I_TCPS] = h_tcps;
        t[I_TCPR] = h_tcpr;
    };
    e.values = [](ValueHandlerTable &t) {
        t[I_UDPN_A] = fn_udpn;
        t[I_TCPN_A] = fn_tcpn;
    };
    e.strings = [](StringItemTable &t) {
        t[I_UDPA_A] = item_udpa;
        t[I_TCPA_A] = item_tcpa;
    };
    register_extension(e);
}
