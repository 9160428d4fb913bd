// The start-up floor of a program built on Qt Core: it links only Qt Core, makes its application object
// and ends. bench_vs_lua sets tclrun's empty run beside it.
#include <QCoreApplication>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return 0;
}
