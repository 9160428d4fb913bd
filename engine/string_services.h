// Texts and notifications that string expressions and assignments take from the other subsystems (paths,
// item pools, sockets, the recorder, dialogs, screens). The engine calls them through one
// object that a higher subsystem installs at start-up; until one is installed, every text is empty and
// every notification does nothing, so the engine runs and is tested on its own.
#pragma once

#include <QString>

#include <cstdint>

class TCL_EXECUTE;

class StringServices {
public:
    virtual ~StringServices() = default;

    virtual QString documentFileName(TCL_EXECUTE &) { return {}; } // the script document's file name (FNAM)
    virtual QString udpSenderAddress() { return {}; }             // UDPA, "" without socket
    virtual QString tcpPeerAddress() { return {}; }               // TCPA, "" without socket
    virtual QString recorderStatus() { return {}; }               // `ZDUtils::Get_ZDStat`
    virtual QString ebusValue(int32_t /*selector*/) { return {}; } // `ebus_dispatch`
    virtual QString meterValue(int32_t /*selector*/) { return {}; } // `sml_dispatch`
    virtual QString channelDefinition(int16_t /*index*/) { return {}; } // `getchndef`
    // `TCL_EXECUTE::SelectFile:opt1:opt2:`; a null text when nothing was selected.
    virtual QString selectFile(TCL_EXECUTE &, int32_t /*mode*/, const QString &, const QString &) { return {}; }
    // `TCL_EXECUTE::FileStr:path:` (the path has passed `ConstructPath:`); false when the file cannot be read.
    virtual bool fileLine(TCL_EXECUTE &, int32_t /*line*/, const QString & /*path*/, QString &text)
    {
        text.clear();
        return true;
    }
    virtual QString recordingTime() { return {}; }                // `abstim`
    virtual QString recordingDate() { return {}; }                // `recdate`
    virtual uint32_t recordingDurationMs() { return 0; }          // `stopms`
    virtual QString channelName(int16_t) { return {}; }           // `GetChnName`
    virtual QString channelUnit(int16_t) { return {}; }           // `GetChnUnit`
    virtual QString onlineChannelName(int32_t /*index*/) { return {}; } // `chnames` entry
    // The entry dialog of GSTR: prompt, point in the current screen's coordinates, default text.
    virtual QString entryDialog(TCL_EXECUTE &, const QString & /*prompt*/, double /*x*/, double /*y*/,
                                const QString &deflt)
    {
        return deflt;
    }

    // After-store notifications of assignments.
    virtual void fontChanged(TCL_EXECUTE &, const QString & /*font*/) {} // the current screen view takes it
    virtual void zddCursorMoved(double /*value*/) {}                      // `PlainGraph::ZDD_Cursor_Update`
    virtual void globalFrequencyChanged(double /*value*/) {}              // `ZDUtils::RecalcGlobFreq:`
};

// The installed services (a default object answering "" when none is installed).
StringServices &stringServices();
// Installs s (none puts the default back); the caller keeps ownership.
void setStringServices(StringServices *s);
