// Holds a run's lock file the way another copy of the program would, until its standard input
// closes. Prints "locked" once it holds the lock.
#include <cstdio>
#include <QCoreApplication>
#include <QLockFile>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    QLockFile lock(QString::fromLocal8Bit(argv[1]));
    lock.setStaleLockTime(0);
    if (!lock.tryLock(0))
        return 1;
    std::puts("locked");
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    return 0;
}
