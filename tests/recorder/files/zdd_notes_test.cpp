// Notes, markers and the extension-block writer of the loaded recording.
#include "zdd_fixture.h"

#include "engine/arrays.h"
#include "recorder/files/zdd_file.h"
#include "recorder/files/zdd_notes.h"
#include "shell/subsystems.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/InPlaceWrite.h"
#include "tests/support/Tclrun.h"

#include <QTemporaryDir>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using namespace zddfix;

namespace {

class ZddNotes : public ZddFixture {
protected:
    // A loaded recording of one 100 Hz word channel, 1 s, with a marker and a range block.
    QString load(QByteArray blocks = QByteArray())
    {
        Recording r;
        Chan c;
        c.samples = std::vector<uint16_t>(100, 5);
        r.chans = {c};
        r.blocks = blocks.isEmpty() ? block("MRK500", markers_payload({}, 500)) + block("GLBMRK", glbmrk_payload(0, 990))
                                    : blocks;
        const QString p = put("n.zdd", r.bytes());
        EXPECT_EQ(ZDUtils::LoadZddFile(p), 0);
        return p;
    }
    int used_notes()
    {
        int n = 0;
        for (const ENOTES &e : enotes)
            n += (e.FLAGS & NOTE_IN_USE) ? 1 : 0;
        return n;
    }
};

TEST_F(ZddNotes, MarkersStaySortedAndPairUp)
{
    load();
    EXPECT_EQ(InsertMarker(5000), 0);
    EXPECT_EQ(InsertMarker(4000), 0);
    EXPECT_EQ(mrklist[0], 4000u);
    EXPECT_EQ(mrklist[1], 5000u);
    EXPECT_EQ(InsertMarker(5001), 0) << "stored although it sorts equal to 5000";
    EXPECT_EQ(mrklist[2], 5001u);
    EXPECT_EQ(InsertMarker(5000), 1) << "an equal marker gives its index";

    ResetMarkers();
    SetMrk(3, 1001);
    SetMrk(4, 2000);
    EXPECT_EQ(mrklist[0], 1000u);
    EXPECT_EQ(mrklist[1], 2001u);
    uint32_t a = 0, b = 0;
    EXPECT_EQ(GetInterval(&a, &b, 0), 1);
    EXPECT_EQ(GetInterval(&a, &b, 1), 1);
    EXPECT_EQ(a, 1000u);
    EXPECT_EQ(b, 2001u);
    a = 1500;
    EXPECT_EQ(GetInterval(&a, &b, -2), 1);
    a = 2001;
    EXPECT_EQ(GetInterval(&a, &b, -2), 0);
    SetMrk(1, 10);
    SetMrk(2, 20);
    EXPECT_EQ(GetInterval(&a, &b, -1), -1);
    EXPECT_EQ(a, 10u);
    EXPECT_EQ(b, 20u);

    SetMrk(3, 3000);
    SetMrk(3, 3500); // a second start where an end belongs
    EXPECT_EQ(GetInterval(&a, &b, 0), -1) << "the faulty second pair";
    loadflag = 0;
    EXPECT_EQ(GetInterval(&a, &b, 1), -1);
}

TEST_F(ZddNotes, ClearMarkerIgnoresTheLowFourBits)
{
    load();
    InsertMarker(1000);
    InsertMarker(1016);
    ClearMarker(1005);
    EXPECT_EQ(mrklist[0], 1016u);
    EXPECT_EQ(mrklist[1], FREE_MARKER);
}

TEST_F(ZddNotes, AFullMarkerTableTakesNoMore)
{
    load();
    for (uint32_t i = 0; i < NUM_MARKERS; ++i)
        mrklist[i] = 2 * i;
    EXPECT_EQ(InsertMarker(99999), 0);
    EXPECT_EQ(std::count(std::begin(mrklist), std::end(mrklist), 99999u), 0);
}

TEST_F(ZddNotes, NotesAreAddedSortedAndFreed)
{
    load();
    ZDUtils::SetNotes(2, 5000, QStringLiteral("b"), 50, 0x0104);
    ZDUtils::SetNotes(1, 5000, QStringLiteral("a"), 25, 0);
    ZDUtils::SetNotes(1, 100, QStringLiteral("Größe"), 0, 0);
    ASSERT_EQ(used_notes(), 3);
    EXPECT_EQ(enotes[0].MS, 100u);
    EXPECT_EQ(QByteArray(enotes[0].TEXT), QByteArray("Gr\x9a\xa7" "e")) << "Mac Roman";
    EXPECT_EQ(enotes[1].CHAN, 1);
    EXPECT_EQ(enotes[1].RELYP, 64);
    EXPECT_EQ(enotes[2].CHAN, 2);
    EXPECT_EQ(enotes[2].RELYP, 128);
    EXPECT_EQ(enotes[2].FLAGS, 0x84);
    EXPECT_EQ(enotes[2].FONT, 1);
    EXPECT_EQ(enotes[2].BGCOL, 52);
    EXPECT_EQ(enotes[2].FGCOL, 36);
    EXPECT_EQ(enotes[2].TXCOL, 44);

    ZDUtils::SetNotes(1, 5000, QString(), 9996, 100);
    EXPECT_EQ(used_notes(), 2) << "the note at 5000 ms of channel 1 is within 4900 .. 5100";
    ZDUtils::SetNotes(1, 5100, QString(), 9996, 100);
    EXPECT_EQ(used_notes(), 2) << "the bounds are exclusive";
    ZDUtils::SetNotes(2, 1, QString(), 9997, 0);
    EXPECT_EQ(used_notes(), 1);
    EXPECT_EQ(enotes[0].MS, 100u);
    ZDUtils::SetNotes(1, 0, QString(), 9998, 0);
    EXPECT_EQ(used_notes(), 0);
    EXPECT_EQ(enotes[0].MS, FREE_NOTE);
    ZDUtils::SetNotes(3, 7, QString(35 + 10, QLatin1Char('x')), 0, 0);
    EXPECT_EQ(std::string(enotes[0].TEXT, 35), std::string(35, 'x')) << "35 characters, no terminator";
    ZDUtils::SetNotes(0, 0, QString(), 9999, 0);
    EXPECT_EQ(used_notes(), 0);
}

TEST_F(ZddNotes, NotesOrderByTimeChannelAndText)
{
    ENOTES a{}, b{};
    a.FLAGS = b.FLAGS = 0x80;
    a.MS = b.MS = 10;
    a.CHAN = b.CHAN = 1;
    std::strcpy(a.TEXT, "abcdefgX");
    std::strcpy(b.TEXT, "abcdefgY");
    EXPECT_EQ(notecmp(a, b), 0) << "seven characters count";
    b.TEXT[6] = 'h';
    EXPECT_LT(notecmp(a, b), 0);
    b.CHAN = 0;
    EXPECT_GT(notecmp(a, b), 0);
    b.FLAGS = 0;
    EXPECT_LT(notecmp(a, b), 0) << "free notes last";
}

TEST_F(ZddNotes, ScriptNoteQueriesAndChanges)
{
    load();
    buffers[9] = 2500;
    sbuffers[4] = QStringLiteral("mark");
    buffers[10] = 50;
    ZDUtils::GetNotes(-3, 1, 10, 5, 11);
    ASSERT_EQ(used_notes(), 1);
    EXPECT_EQ(enotes[0].CHAN, 3);
    EXPECT_EQ(enotes[0].MS, 2500u);
    EXPECT_EQ(enotes[0].RELYP, 128);
    EXPECT_EQ(enotes[0].FLAGS, 0x80);
    ZDUtils::SetNotes(3, 7, QStringLiteral("seven"), 0, 0);
    ZDUtils::SetNotes(4, 1, QStringLiteral("other"), 0, 0);

    ZDUtils::GetNotes(3, 9999, 20, 1, 21);
    EXPECT_EQ(buffers[19], 2);
    ZDUtils::GetNotes(3, 9998, 20, 1, 21);
    EXPECT_EQ(buffers[19], 3);
    ZDUtils::GetNotes(3, 2, 20, 6, 21);
    EXPECT_EQ(buffers[19], 2500);
    EXPECT_EQ(sbuffers[5], QStringLiteral("mark"));
    EXPECT_EQ(buffers[20], 0x80);
    ZDUtils::GetNotes(3, 3, 20, 6, 21);
    EXPECT_EQ(buffers[19], 2) << "not found: the channel's note count";
    // A negative selector looks for the note whose time is the variable number itself.
    ZDUtils::GetNotes(3, -1, 7, 7, 21);
    EXPECT_EQ(sbuffers[6], QStringLiteral("seven"));
    ZDUtils::GetNotes(99, 9999, 2000, 1, 21);
    EXPECT_EQ(buffers[0], 0) << "channel 1 and variable 1 stand in for numbers out of range";
    ZDUtils::GetNotes(-3, 9997, 1, 1, 1);
    EXPECT_EQ(used_notes(), 2) << "the first note of channel 3 freed";
    ZDUtils::GetNotes(-4, 9998, 1, 1, 1);
    EXPECT_EQ(used_notes(), 1);
    ZDUtils::GetNotes(-1, 9999, 1, 1, 1);
    EXPECT_EQ(used_notes(), 0);
}

std::vector<std::tuple<int16_t, uint32_t, uint32_t>> math_calls;
void record_math(int16_t chan, uint32_t startms, ENOTES *end)
{
    math_calls.emplace_back(chan, startms, end->MS);
    std::strcpy(end->TEXT, "done");
}

TEST_F(ZddNotes, RangeStatisticsVisitEachEndNoteOfItsStart)
{
    load();
    math_calls.clear();
    set_note_math(record_math);
    // Channel 1: start 100, end 200, end 300, start 400, end 500; channel 2: start 150, end 250; channel 1
    // in group 1: start 120, end 350.
    const struct {
        uint32_t ms;
        uint8_t chan, kind, group;
    } notes[] = {{100, 1, 4, 0}, {200, 1, 5, 0}, {300, 1, 5, 0}, {400, 1, 4, 0}, {500, 1, 5, 0},
                 {150, 2, 4, 0}, {250, 2, 5, 0}, {120, 1, 4, 0x40}, {350, 1, 5, 0x40}};
    for (const auto &n : notes) {
        ZDUtils::SetNotes(n.chan, n.ms, QStringLiteral("AVG"), 0, n.kind);
        for (ENOTES &e : enotes)
            if (e.MS == n.ms)
                e.TXCOL = uint8_t((e.TXCOL & 0x3F) | n.group);
    }
    ZDUtils::SetNotes(0, 0, QString(), 9994, 0);
    set_note_math(nullptr);
    std::sort(math_calls.begin(), math_calls.end());
    // The search for the next start resumes at the start that ended a visit, so the starts of channel 2
    // and of group 1 that lie inside the first range are not taken as starts.
    const std::vector<std::tuple<int16_t, uint32_t, uint32_t>> expected = {{1, 100, 200}, {1, 100, 300}, {1, 400, 500}};
    EXPECT_EQ(math_calls, expected);
}

TEST_F(ZddNotes, TheBlockWriterOverwritesAppendsAndStopsAtDamage)
{
    const QString p = load();
    const QByteArray before = read_all(p);
    gbm = GLBMRK{1, 2, 3, 4};
    ASSERT_EQ(_wrfilinfo("GLBMRK"), 0);
    QByteArray after = read_all(p);
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(after.right(16), glbmrk_payload(1, 2, 3, 4)) << "overwritten in place";

    std::memcpy(coment, "a comment", 10);
    ASSERT_EQ(_wrfilinfo("COMENT"), 0);
    after = read_all(p);
    EXPECT_EQ(after.size(), before.size() + 266);
    EXPECT_EQ(after.mid(before.size(), 6), QByteArray("COMENT"));
    EXPECT_TRUE(extens[EXT_COMENT].loaded);

    ZDUtils::SetNotes(1, 10, QStringLiteral("n"), 0, 0);
    EXPECT_EQ(_wrfilinfo("NOTES"), 0) << "the tag ends in a space";
    EXPECT_EQ(_wrfilinfo("BOGUS"), -1);

    // Junk after the chain: the writer keeps the valid blocks, cuts the junk and reports it.
    const QByteArray valid = read_all(p);
    QFile f(p);
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write("JUNKJUNKJUNK");
    f.close();
    EXPECT_EQ(_wrfilinfo("CHSET8"), -1);
    EXPECT_EQ(read_all(p), valid);
    EXPECT_EQ(_wrfilinfo("CHSET8"), 0);

    loadflag = 0;
    EXPECT_EQ(_wrfilinfo("GLBMRK"), -1);
    EXPECT_EQ(_wrvfilinfo(), -1);
}

// A file overwritten in place (the same file, another recording's header in it) is no longer the loaded
// recording: no block goes into it, and the reason is given.
TEST_F(ZddNotes, NoBlockGoesIntoAFileOverwrittenWithAnotherRecording)
{
    const QString p = load();
    Recording other;
    other.rsdate = 0x01012600;
    Chan c;
    c.samples = std::vector<uint16_t>(50, 9);
    other.chans = {c};
    const QByteArray replacement = other.bytes();
    QFile f(p);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(replacement), replacement.size());
    f.close();
    SetMrk(3, 100);
    EXPECT_EQ(SetMrk(7, 0), -1);
    EXPECT_EQ(block_write_failure(), QStringLiteral("the file is no longer the recording that was loaded; none of "
                                                    "the blocks GLBMRK, MRK500 and MRK5XX was written"));
    EXPECT_EQ(_wrfilinfo("NOTES1"), -1);
    EXPECT_EQ(_wrvfilinfo(), -1);
    EXPECT_EQ(read_all(p), replacement);
}

// Two programs showing the same recording: notes another program (tclrun) saved into it after this one
// loaded it are never written over. This program's next notes save is refused with the reason, and the
// file keeps the other program's notes byte for byte; loaded again, it shows both, and its saves go
// through, one after the other. So also for a recording that had no notes block when it was loaded.
TEST_F(ZddNotes, NotesSavedByAnotherProgramAreNotWrittenOver)
{
    const QString changed = QStringLiteral("its notes were changed by another program since it was loaded; load it "
                                           "again to see them");
    for (const bool saved_first : {true, false}) {
        SCOPED_TRACE(saved_first ? "saved before" : "no notes block when loaded");
        const QString p = load();
        ZDUtils::SetNotes(1, 100, QStringLiteral("mine"), 50, 0);
        if (saved_first) {
            ASSERT_EQ(ZDUtils::SetNotes(0, 0, QString(), 9995, 0), 0);
            ZDUtils::SetNotes(1, 200, QStringLiteral("more"), 50, 0);
            ASSERT_EQ(ZDUtils::SetNotes(0, 0, QString(), 9995, 0), 0) << "its own save is no other program's";
        }
        tclrun_support::Tclrun other(tmp);
        const auto r = other.run(QStringLiteral("LOAD ZDDFILE \"%1\"\nSNOTE 1, 300, \"theirs\", 0, 50\n"
                                                "SNOTE 1, 0, \"\", 0, 9995\nPRINT \"saved\"\nEND\n")
                                     .arg(p));
        ASSERT_EQ(r.out, "saved") << r.err.toStdString();
        const QByteArray theirs = read_all(p);
        ASSERT_TRUE(theirs.contains("theirs"));

        ZDUtils::SetNotes(1, 400, QStringLiteral("later"), 50, 0);
        EXPECT_EQ(ZDUtils::SetNotes(0, 0, QString(), 9995, 0), -1);
        EXPECT_EQ(block_write_failure(), changed);
        // With every block it was loaded with (the notes among them once it wrote them).
        EXPECT_EQ(_wrvfilinfo(), saved_first ? -1 : 0);
        EXPECT_EQ(read_all(p), theirs);

        ASSERT_EQ(ZDUtils::LoadZddFile(p), 0);
        ZDUtils::SetNotes(1, 500, QStringLiteral("last"), 50, 0);
        EXPECT_EQ(ZDUtils::SetNotes(0, 0, QString(), 9995, 0), 0);
        EXPECT_EQ(ZDUtils::SetNotes(0, 0, QString(), 9995, 0), 0);
        const QByteArray both = read_all(p);
        EXPECT_TRUE(both.contains("theirs") && both.contains("last")) << "both programs' notes";
        EXPECT_EQ(both.contains("mine"), saved_first);
    }
}

// The markers of a recording's MRK500 block, in file order (free ones left out).
std::vector<uint32_t> file_markers(const QByteArray &bytes)
{
    std::vector<uint32_t> m;
    const qsizetype at = bytes.lastIndexOf("MRK500");
    if (at < 0)
        return m;
    for (qsizetype r = at + 10; r + 4 <= at + 10 + 2000 && r + 4 <= bytes.size(); r += 4) {
        const uint32_t v = uint32_t(uint8_t(bytes[r])) << 24 | uint32_t(uint8_t(bytes[r + 1])) << 16 |
                           uint32_t(uint8_t(bytes[r + 2])) << 8 | uint32_t(uint8_t(bytes[r + 3]));
        if (v != 0xFFFFFFFF)
            m.push_back(v);
    }
    return m;
}

// Two programs showing the same recording, as with the notes: markers and a cut range another program
// (tclrun) saved into it after this one loaded it are never written over. This program's next marker
// write is refused with the reason and says that none of its blocks was written; the file keeps the other
// program's markers byte for byte. Loaded again, it shows them, and its writes go through, one after the
// other. So also for a recording that had no marker blocks when it was loaded (the load writes them).
TEST_F(ZddNotes, MarkersSavedByAnotherProgramAreNotWrittenOver)
{
    const QString changed = QStringLiteral("its markers were changed by another program since it was loaded; load "
                                           "it again to see them; none of the blocks GLBMRK, MRK500 and MRK5XX was "
                                           "written");
    for (const bool saved_first : {true, false}) {
        SCOPED_TRACE(saved_first ? "saved before" : "no marker blocks when loaded");
        const QString p = saved_first ? load() : load(block("PATDAT", QByteArray(8192, 'p')));
        SetMrk(3, 1000);
        SetMrk(4, 2000);
        if (saved_first) {
            ASSERT_EQ(SetMrk(7, 0), 0);
            SetMrk(3, 3000);
            SetMrk(4, 4000);
            ASSERT_EQ(SetMrk(7, 0), 0) << "its own write is no other program's";
        }
        tclrun_support::Tclrun other(tmp);
        const auto r = other.run(QStringLiteral("LOAD ZDDFILE \"%1\"\nSETMRK 3, 5000\nSETMRK 4, 6000\nSETMRK 1, 100\n"
                                                "SETMRK 7, 0\nPRINT \"saved\"\nEND\n")
                                     .arg(p));
        ASSERT_EQ(r.out, "saved") << r.err.toStdString();
        const QByteArray theirs = read_all(p);
        const std::vector<uint32_t> their_markers = file_markers(theirs);
        ASSERT_NE(std::find(their_markers.begin(), their_markers.end(), 5000u), their_markers.end());

        SetMrk(3, 7000);
        EXPECT_EQ(SetMrk(7, 0), -1);
        EXPECT_EQ(block_write_failure(), changed);
        EXPECT_EQ(read_all(p), theirs);
        // The cut range alone changed is refused as well: it goes with the markers.
        SetMrk(6, 0);
        SetMrk(1, 200);
        EXPECT_EQ(SetMrk(7, 0), -1);
        EXPECT_EQ(read_all(p), theirs);

        ASSERT_EQ(ZDUtils::LoadZddFile(p), 0);
        EXPECT_EQ(gbm.c_startms, 100u) << "the other program's cut range";
        SetMrk(3, 8000);
        SetMrk(4, 9000);
        EXPECT_EQ(SetMrk(7, 0), 0);
        EXPECT_EQ(SetMrk(7, 0), 0);
        const std::vector<uint32_t> both = file_markers(read_all(p));
        for (const uint32_t m : {5000u, 6001u, 8000u, 9001u})
            EXPECT_NE(std::find(both.begin(), both.end(), m), both.end()) << m;
        EXPECT_EQ(std::find(both.begin(), both.end(), 7000u), both.end()) << "the refused marker";
    }
}

// SETMRK's write of the global range and the markers is one write: all three blocks or none, and the
// reason says none. A chain damaged behind the valid blocks (junk another program left) is cut back to
// them, with none of the three written (the old write put the range and the markers in place and then
// reported the damage). A disk that fills up while the last block goes on puts back the two before it.
TEST_F(ZddNotes, TheMarkerBlocksAreWrittenAllOrNone)
{
    const QString none = QStringLiteral("; none of the blocks GLBMRK, MRK500 and MRK5XX was written");
    {
        SCOPED_TRACE("damaged chain");
        const QString p = load(block("MRK500", markers_payload({10, 21}, 500)) + block("GLBMRK", glbmrk_payload(0, 990)));
        const QByteArray valid = read_all(p);
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("JUNKJUNKJUNK");
        f.close();
        SetMrk(3, 500);
        SetMrk(4, 600);
        SetMrk(2, 700);
        EXPECT_EQ(SetMrk(7, 0), -1);
        EXPECT_EQ(block_write_failure(), QStringLiteral("its block chain is damaged") + none);
        EXPECT_EQ(read_all(p), valid) << "the valid blocks as they were, the junk cut";
        EXPECT_EQ(SetMrk(7, 0), 0) << "the chain is whole again";
        EXPECT_EQ(file_markers(read_all(p)), (std::vector<uint32_t>{10, 21, 500, 601}));
    }
    {
        SCOPED_TRACE("a full disk");
        const QString p = load();
        const QByteArray before = read_all(p);
        SetMrk(3, 500);
        SetMrk(2, 700);
        bool refused = false;
        {
            FileSizeLimit limit(uint64_t(before.size()) + 100);
            ASSERT_TRUE(limit.ok());
            refused = SetMrk(7, 0) == -1;
        }
        EXPECT_TRUE(refused) << "the MRK5XX block does not fit";
        EXPECT_TRUE(block_write_failure().endsWith(none)) << block_write_failure().toStdString();
        EXPECT_EQ(read_all(p), before) << "the range and the markers written in place are put back";
        EXPECT_EQ(SetMrk(7, 0), 0);
        EXPECT_EQ(file_markers(read_all(p)), (std::vector<uint32_t>{500}));
    }
}

TEST_F(ZddNotes, ChainEndMarkIsReplacedByTheNewBlock)
{
    const QByteArray blocks = block("MRK500", markers_payload({}, 500)) + block("GLBMRK", glbmrk_payload(0, 990));
    const QString p = load(blocks);
    QFile f(p);
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write(block("ENDFIL", QByteArray()));
    f.close();
    const int end = int(read_all(p).size()) - 10;
    std::memcpy(coment, "c", 2);
    ASSERT_EQ(_wrfilinfo("COMENT"), 0);
    const QByteArray after = read_all(p);
    EXPECT_EQ(after.size(), end + 266);
    EXPECT_EQ(after.mid(end, 6), QByteArray("COMENT"));
}

TEST_F(ZddNotes, RewritingTheLoadedBlocksGivesTheSameFile)
{
    const QString p = load(block("MRK500", markers_payload({10, 21}, 500)) + block("CHSET8", QByteArray(144, '\x07')) +
                           block("GLBMRK", glbmrk_payload(0, 990)) + block("PATDAT", QByteArray(8192, 'p')));
    const QByteArray before = read_all(p);
    ASSERT_EQ(_wrvfilinfo(), 0);
    EXPECT_EQ(read_all(p), before);
}

TEST_F(ZddNotes, DisplaySettingsGoBackIntoTheChparsBlock)
{
    const QString p = load();
    ViewerPanelSettings panels[NUM_VIEWER_PANELS];
    panels[0].width = 100;
    panels[0].chan = 1;
    panels[0].YMAX = -250;
    panels[0].XTK = 2;
    panels[0].YTK = -3;
    panels[0].OFFSET = -1.5;
    panels[0].flags = 0x0001;
    panels[0].XTFLG = true;
    panels[1].width = 100;
    panels[1].chan = 1;
    panels[1].flags = 0x8000; // not a recorded channel
    panels[1].YMAX = 7;
    ASSERT_EQ(_savset(panels, NUM_VIEWER_PANELS), 0);
    EXPECT_FLOAT_EQ(chpar[0].CP_FYRANGE, 250.0f);
    EXPECT_EQ(chpar[0].CP_BFLAGS, (1u << 15) | (1u << 4));
    const QByteArray f = read_all(p);
    const QByteArray ext = f.right(3200).left(40);
    EXPECT_EQ(ext, hex("437A0000 40400000 40000000 BFC00000 0000 1020 0000 0000 0000 0000 00000000 00000000 00 00 0000"));
}

} // namespace

namespace {

TEST_F(ZddNotes, RangeNotesGetTheChannelsStatisticsFromTheAnalysis)
{
    install_subsystems(); // the analysis installs the statistics of note ranges
    Recording r;
    Chan c;
    c.divf = 2; // 0.5 units per bit
    for (uint16_t i = 0; i < 300; ++i)
        c.samples.push_back(i);
    r.chans = {c};
    ASSERT_EQ(ZDUtils::LoadZddFile(put("s.zdd", r.bytes())), 0);
    ZDUtils::SetNotes(1, 1000, QStringLiteral("AVG"), 10, NOTE_RANGE_START);
    ZDUtils::SetNotes(1, 1500, QStringLiteral("AVG,MAX"), 10, NOTE_RANGE_END);
    ZDUtils::SetNotes(1, 0, QString(), 9994, 0);
    // Samples 100 .. 149: 50.0 .. 74.5 uV.
    EXPECT_STREQ(enotes[1].TEXT, "AVG,MAX: 62.25 uV , 74.50 uV");
    free_abuff(abuffers[NUM_ABUFFERS - 1]);
}

} // namespace

namespace {

// Two programs that save their notes into one recording at the same moment (two tclruns, each with a
// note of its own): every note is in the file, or its program was told that it was not written. First
// with a third program's lock of the file held until both wait for it (a write of blocks takes the lock
// of a write in place before it reads the notes it guards, and holds it through the writes): one of them
// writes its note, the other finds that note and refuses; then in rounds where they simply race.
TEST_F(ZddNotes, TwoProgramsSavingNotesAtOnceKeepEveryNoteOrTellIt)
{
    const QString refused = QStringLiteral("SNOTE: cannot write the notes into %1: its notes were changed by another "
                                           "program since it was loaded");
    for (int round = 0; round < 9; ++round) {
        SCOPED_TRACE(round);
        const bool locked = round == 0;
        Recording r;
        Chan c;
        c.samples = std::vector<uint16_t>(100, 5);
        r.chans = {c};
        r.blocks = block("MRK500", markers_payload({}, 500)) + block("GLBMRK", glbmrk_payload(0, 990));
        const QString p = put(QStringLiteral("race%1.zdd").arg(round).toLatin1().constData(), r.bytes());
        const int fd = locked ? hold_lock(p, F_WRLCK) : -1;
        QTemporaryDir dirs[2];
        std::unique_ptr<tclrun_support::Tclrun> runs[2];
        const QString notes[2] = {QStringLiteral("first%1").arg(round), QStringLiteral("second%1").arg(round)};
        for (int i = 0; i < 2; ++i) {
            runs[i] = std::make_unique<tclrun_support::Tclrun>(dirs[i]);
            runs[i]->start(QStringLiteral("LOAD ZDDFILE \"%1\"\nSNOTE 1, %2, \"%3\", 0, 50\nSNOTE 1, 0, \"\", 0, 9995\n"
                                          "PRINT \"end\"\nEND\n")
                               .arg(p)
                               .arg(100 * (i + 1))
                               .arg(notes[i]));
        }
        if (locked) {
            for (auto &run : runs)
                EXPECT_TRUE(run->waitForError(QStringLiteral("Waiting for another program to let go of %1").arg(p), 20000))
                    << "a save of the notes does not wait for the lock";
            ::close(fd);
        }
        int saved = 0;
        std::vector<tclrun_support::RunResult> results;
        for (auto &run : runs)
            results.push_back(run->finish());
        const QByteArray after = read_all(p);
        for (int i = 0; i < 2; ++i) {
            ASSERT_EQ(results[size_t(i)].status, 0) << results[size_t(i)].err.toStdString();
            const bool kept = after.contains(notes[i].toLatin1());
            const bool told = results[size_t(i)].out.contains(refused.arg(p));
            EXPECT_TRUE(kept != told) << notes[i].toStdString() << ": " << results[size_t(i)].out.toStdString();
            saved += kept ? 1 : 0;
        }
        EXPECT_GE(saved, 1) << "neither note was saved";
        if (locked)
            EXPECT_EQ(saved, 1) << "one writes its note, the other finds it and refuses";
    }
}

} // namespace

namespace {

// Another program holds the recording's lock while a run's notes wait to be saved into it, and meanwhile
// puts a new copy of the recording at its name by a rename (as a sync client does), or removes it, then
// lets go of the old file. The note goes into the recording at the name, or the run is told that the
// recording is gone: never into the file that was removed, told as saved.
TEST_F(ZddNotes, NotesWhoseRecordingAnotherProgramReplacedOrRemovedDuringTheWaitGoWhereTheNameLeads)
{
    for (const bool removed : {false, true}) {
        SCOPED_TRACE(removed ? "removed" : "replaced");
        Recording r;
        Chan c;
        c.samples = std::vector<uint16_t>(100, 5);
        r.chans = {c};
        r.blocks = block("MRK500", markers_payload({}, 500)) + block("GLBMRK", glbmrk_payload(0, 990));
        const QString p = put(removed ? "gone.zdd" : "moved.zdd", r.bytes());
        const int fd = hold_lock(p, F_WRLCK);
        QTemporaryDir dir;
        tclrun_support::Tclrun run(dir);
        run.start(QStringLiteral("LOAD ZDDFILE \"%1\"\nSNOTE 1, 100, \"mine\", 0, 50\nSNOTE 1, 0, \"\", 0, 9995\n"
                                 "PRINT \"end\"\nEND\n")
                      .arg(p));
        ASSERT_TRUE(run.waitForError(QStringLiteral("Waiting for another program to let go of %1").arg(p), 20000))
            << "the save of the notes does not wait for the lock";
        if (removed) {
            ASSERT_TRUE(QFile::remove(p));
        } else {
            const QString fresh = p + QStringLiteral(".new");
            QFile copy(fresh);
            ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
            ASSERT_EQ(copy.write(r.bytes()), qint64(r.bytes().size()));
            copy.close();
            ASSERT_EQ(::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(p).constData()), 0);
        }
        ::close(fd);
        const tclrun_support::RunResult done = run.finish();
        ASSERT_EQ(done.status, 0) << done.err.toStdString();
        if (removed) {
            EXPECT_TRUE(done.out.contains(QStringLiteral("SNOTE: cannot write the notes into %1: another program removed the "
                                                         "file while this write waited for it")
                                              .arg(p)))
                << done.out.toStdString();
            EXPECT_FALSE(QFile::exists(p));
        } else {
            EXPECT_TRUE(read_all(p).contains("mine")) << "the note is not in the recording at the name: " << done.out.toStdString();
            EXPECT_FALSE(done.out.contains(QStringLiteral("cannot write"))) << done.out.toStdString();
        }
    }
}

} // namespace
