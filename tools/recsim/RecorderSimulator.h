// A simulated recorder for tests and benchmarks: it speaks the recorder's command protocol over a
// pseudo-terminal or over loopback TCP from a thread of its own, keeps a log of every byte it received,
// serves a memory-card image in acknowledged blocks, streams deterministic online frames, and can be told
// to misbehave (stay silent, send garbage, drop the link, send slowly, claim another family, stop in the
// middle of the card).
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

struct RecorderSimConfig {
    int version = 215;           // firmware version (four digits in the identification reply)
    int family = 56;             // family code
    int cardKb = 1024;           // card capacity in kB
    int recstatus = 0;           // recording status; "YA"/"YO" set it to 1, "#" to 0
    int subtype = -1;            // reported subtype; -1: the recorder reports none
    QByteArray battery = "4.12V";
    QByteArray name = "SIM-1";
    QList<QByteArray> statusLines{"S1", "S2", "S3", "S4", "S5", "S6", "S7", "S8"};
    QByteArray card;             // the memory-card image served by "X"

    // Faults.
    bool silent = false;         // answers nothing
    int garbageBytes = 0;        // bytes of noise before every reply
    int wrongFamilyReplies = 0;  // the first n identification replies carry family 57
    int dropAfterCommands = -1;  // closes the link after this many command lines (-1: never)
    int byteDelayUs = 0;         // pause after every byte sent (a slow link)
    int cardBlocksBeforeSilence = -1; // stops sending card blocks after this many (-1: never)
    int badSumBlock = -1;        // the card block at this address / 256 carries a wrong sum
    int badSumTimes = -1;        // ... the first n times it is sent (-1: every time)
    int silentCommandsUntil = 0; // the first n command lines get no reply
    int batteryReplyDelayMs = 0; // the battery text ("%08") comes after this pause: the recorder measures first
    QByteArray dieAfter;         // the recorder dies once it has acted on this command line (as kill())
    bool sendsWithoutPause = false; // sends bytes without ever pausing from the moment its link is up,
                                    // whatever it is told (a device left streaming, another service)
    // The battery and name texts fill their 32-byte field after their CR LF, as the recorder's own
    // replies do: with blanks, or with NUL bytes (a firmware that sends its buffer whole). Without the
    // fill a text ends at its line end.
    bool padTexts = true;
    char textFill = ' ';
    int tcpPort = 0;             // the loopback TCP port to serve on (0: any free one)

    // The bootloader ("Oboot" restarts into it; blocks of "F", 1024 hex digits and an 8-digit sum, each
    // answered "OK"; a CR ends the update, a LF breaks it off).
    int bootRestartsBeforeOk = 0; // the first n restart lines get no "OK" (-1: the bootloader never answers)
    int bootSilentBlock = -1;     // the block with this number (from 0) gets no "OK"
    // The flash file system ("%23xx" requests): files by name, and its faults.
    QMap<QByteArray, QByteArray> flashFiles;
    bool flashSilentHeader = false; // a flash write's length line gets no "OK"
    int flashSilentBlock = -1;      // the flash write block with this number (from 0) gets no "OK"
    bool flashStream = false;       // a flash read sends without ever pausing

    // Online frames: sent as fast as the line takes them when 0, else at this rate in frames per second.
    int frameRate = 1000;
    // Pacing and online faults: replies and online frames no faster than a line at this baud rate (10 bits
    // a byte; 0: no limit), a burst of garbage bytes after every n-th frame (three bytes 'x', or 'x', CR,
    // 'x': line noise with a byte 0x0D among it), the link dropped after n frames (-1: never), the
    // recorder silent after n frames with its link up (-1: never; a recorder frozen or unplugged behind a
    // bridge: it sends nothing more and answers nothing, but reads what it is sent).
    int baud = 0;
    int garbageEveryFrames = 0;
    QByteArray garbage = "xxx";
    int dropAfterFrames = -1;
    int muteAfterFrames = -1;
};

class RecorderSimulator {
public:
    enum class Link { Pty, Tcp };

    RecorderSimulator(Link link, RecorderSimConfig config = {});
    ~RecorderSimulator();
    RecorderSimulator(const RecorderSimulator &) = delete;
    RecorderSimulator &operator=(const RecorderSimulator &) = delete;

    // The port name under which the workbench reaches the simulator: the pseudo-terminal's device path,
    // or "@127.0.0.1:port".
    QString portName() const { return port; }
    // Every byte received so far, and the command lines (without their CR) among them.
    QByteArray received() const;
    QList<QByteArray> commands() const;
    // Card blocks acknowledged so far, and online frames sent.
    int acknowledgements() const { return acks; }
    int64_t framesSent() const { return frames; }
    // Workbench connections accepted on the TCP link so far (a pseudo-terminal has none).
    int connections() const { return accepted; }
    int recordingStatus() const { return cfg.recstatus; }
    // The recorder dies now (from any thread): its end of the link closes for good, a pseudo-terminal's
    // master as well as a TCP peer and listener, as when its program is killed.
    void kill();
    // The program stored in a SPIL program slot (0..3) by an S-record upload, and the data records whose
    // data-only check sum was wrong (their bytes are not stored).
    QByteArray program(int slot) const;
    int badRecords() const { return badSums; }
    void clearLog();
    // What the bootloader received: the image bytes of the acknowledged blocks, whether the final CR came,
    // and the restart lines seen.
    QByteArray firmware() const;
    bool firmwareComplete() const { return bootDone; }
    int bootRestarts() const { return restarts; }
    // A file of the flash file system (written by the workbench or given in the configuration).
    QByteArray flashFile(const QByteArray &name) const;
    // The reply the simulator gives to a memory dump request line ("u...").
    static QByteArray dumpReply(const QByteArray &line);

    // The value of channel c (0-based frame position) in frame k of the online stream.
    static uint16_t channelWord(int c, int64_t k) { return uint16_t((c * 1000 + k * 7) & 0x7FFF); }
    // A card image of len bytes: a valid 36-byte header (sync 0x4AFC, filelen = len), then a counting
    // pattern.
    static QByteArray makeCard(uint32_t len);
    // Makes a card image's header claim len bytes (a damaged card; the image keeps its size).
    static void setClaimedLength(QByteArray &card, uint32_t len);

private:
    void run();
    void handle_bytes(const uint8_t *p, int n);
    void handle_line(const QByteArray &line);
    void act_on_line(const QByteArray &line);
    void reply(const QByteArray &bytes);
    QByteArray text_field(const QByteArray &text) const;
    void send_raw(const QByteArray &bytes);
    void flush_outbox();
    void send_card_block();
    void stream_frames();
    void drop_link();
    void mute();
    void hang_up();
    void send_paced(const QByteArray &bytes);
    void handle_srecord(const QByteArray &line);
    bool accept_peer();
    void handle_boot_byte(uint8_t b);
    bool handle_flash_line(const QByteArray &line);
    void handle_flash_data(uint8_t b);
    void stream_noise(int burst);

    Link link;
    RecorderSimConfig cfg;
    QString port;
    int masterFd = -1;  // pty master
    int listenFd = -1;  // tcp listener
    int peerFd = -1;    // the fd the simulator talks on (master, or the accepted peer)
    int wakeFds[2] = {-1, -1};
    std::thread worker;
    std::atomic<bool> stopping{false};
    std::atomic<bool> killRequested{false};

    mutable std::mutex lock;
    QByteArray log;
    QList<QByteArray> lines;
    QByteArray pending;     // the command line being received
    QByteArray outbox;      // bytes waiting for room on the link
    int commandCount = 0;
    int familyReplies = 0;
    bool cardMode = false;
    uint32_t cardPos = 0;
    int blocksSent = 0;
    int badSumsSent = 0;
    std::atomic<int> acks{0};
    bool onlineMode = false;
    int onlineChannels = 0;
    int64_t nextFrame = 0;
    double onlineStartUs = 0;
    std::atomic<int64_t> frames{0};
    std::atomic<int> accepted{0};
    QByteArray upload;          // the bytes of the S-records since the last header record
    QByteArray programs[4];
    std::atomic<int> badSums{0};
    // Bootloader state.
    bool bootMode = false;
    QByteArray bootBlock;
    QByteArray image;
    std::atomic<bool> bootDone{false};
    std::atomic<int> restarts{0};
    int bootBlocks = 0;
    // Flash file system state: the request waiting for its name (and length) line, a write in progress.
    QByteArray flashRequest;
    QByteArray flashName;
    bool flashReceiving = false;
    int64_t flashLeft = 0;
    QByteArray flashData;
    QByteArray flashBlock;
    int flashBlocks = 0;
    bool flashStreaming = false;
};
