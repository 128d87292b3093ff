// Starts a program the way a run starts its converter, prints "started" and waits, so that a
// test can kill this parent outright and watch what becomes of the child.
#include "platform/process/ChildProcess.h"

#include <cstdio>
#include <QCoreApplication>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 2;
    const auto child = varomel::ChildProcess::start(QString::fromLocal8Bit(argv[1]), {},
                                                    QString::fromLocal8Bit(argv[2]));
    if (!child)
        return 1;
    std::puts("started");
    std::fflush(stdout);
    return QCoreApplication::exec();
}
