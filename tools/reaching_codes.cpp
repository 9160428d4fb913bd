// A build step: writes, as a C++ source, every operation code through which a compiled program reaches a
// subsystem once all of them are installed (codes_reaching_subsystems). tclrun links only the core half
// of the subsystems and compiles this list in: before a run it knows whether the script can reach the
// widget half, and loads that half only then.
//
// reaching_codes OUT: writes OUT (through a temporary file, so a failed step leaves no half list).
#include "engine/extension.h"
#include "shell/subsystems.h"

#include "engine/whole_file.h"

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fputs("usage: reaching_codes OUT\n", stderr);
        return 64;
    }
    install_subsystems();
    const std::bitset<OPCODE_COUNT> codes = codes_reaching_subsystems();
    QByteArray text = "// Generated at build time by tools/reaching_codes.cpp: the operation codes through which a\n"
                      "// program reaches a subsystem.\n"
                      "#include \"tools/reaching_codes.h\"\n\n"
                      "const uint16_t reaching_codes[] = {";
    size_t count = 0;
    for (size_t c = 0; c < codes.size(); ++c) {
        if (!codes.test(c))
            continue;
        text += (count % 16 == 0 ? "\n    " : " ") + QByteArray::number(qulonglong(c)) + ",";
        ++count;
    }
    text += "\n};\nconst size_t reaching_code_count = " + QByteArray::number(qulonglong(count)) + ";\n";
    WholeFile out(QString::fromLocal8Bit(argv[1]));
    if (count == 0 || !out.open(QIODevice::WriteOnly) || out.write(text) != text.size() || !out.commit()) {
        std::fprintf(stderr, "reaching_codes: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
