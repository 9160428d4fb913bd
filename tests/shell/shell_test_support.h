// Shared helpers of the shell tests: an offscreen application, the headless platform, temporary folders
// and the independent python oracle.
#pragma once

#include "platform/HeadlessPlatform.h"
#include "shell/DocumentController.h"
#include "shell/programfolder.h"
#include "shell/runstarter.h"
#include "tests/support/FileOracle.h"
#include "tests/support/OffscreenApp.h"

#include <QApplication>
#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Installs a fresh headless platform for one test.
class HeadlessScope {
public:
    HeadlessScope() { platform::install(&headless); }
    ~HeadlessScope() { platform::install(nullptr); }
    platform::HeadlessPlatform headless;
};

// A script engine that compiles and runs nothing, for tests that only need the editor's side.
class NullEngine : public ScriptEngine {
public:
    int32_t compile(const QString &, TCL_EXECUTE *) override { return 0; }
    int32_t execute(TCL_EXECUTE *) override { return 0; }
};

// Documents opened through the document controller, runs started over the null engine, and the program
// folder in a temporary folder of the test's own.
class DocumentFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApp();
        programfolder::set(folder.path());
        documents.setStarter(&starter);
    }
    // A file of the temporary folder holding the bytes; its path.
    QString file(const char *name, const QByteArray &bytes)
    {
        const QString path = folder.filePath(QString::fromUtf8(name));
        writeFile(path, bytes);
        return path;
    }

    HeadlessScope scope;
    QTemporaryDir folder;
    NullEngine engine;
    DocumentController documents;
    RunStarter starter{engine, documents};
};
