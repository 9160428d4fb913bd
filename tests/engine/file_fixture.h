// Scripts that work on files: a fresh temporary folder for every SetUp (tests call it again between the
// rows of a table), which the scripts reach through DEFINE PATH (its path lies below /tmp, so "/name"
// joins it), and helpers to lay out and read files.
#pragma once

#include "compile_fixture.h"
#include "tests/support/FileOracle.h"

#include "engine/paths.h"

#include <QDir>
#include <QTemporaryDir>

class FileScript : public ScriptFixture {
protected:
    std::unique_ptr<QTemporaryDir> folder;
    QDir dir;

    void SetUp() override
    {
        ScriptFixture::SetUp();
        folder = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(folder->isValid());
        dir = QDir(folder->path());
        home = dir.path();
    }

    QString at(const QString &name) const { return dir.filePath(name); }
    QString at(const char *name) const { return at(QString::fromUtf8(name)); }
    void put(const char *name, const QByteArray &bytes) { writeFile(at(name), bytes); }
    QByteArray get(const char *name) const { return readFile(at(name)); }
    bool exists(const char *name) const { return QFileInfo::exists(at(name)); }

    // Runs the script with the temporary folder as the base of the path rule ("/x" is the folder's x);
    // returns what it printed.
    QString runIn(const QString &script)
    {
        return run(QStringLiteral("DEFINE PATH \"%1\"\n").arg(dir.path()) + script);
    }
    QString runIn(const char *script) { return runIn(QString::fromUtf8(script)); }
    // The same, keeping the numeric and string variables that a compilation would clear (as a chained
    // script keeps them).
    QString runKeepingVariables(const QString &script)
    {
        chain_flag = 1;
        const QString printed = runIn(script);
        chain_flag = 0;
        return printed;
    }
};
