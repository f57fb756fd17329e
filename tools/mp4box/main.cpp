#include "Mp4BoxTool.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    QTextStream out(stdout);
    QTextStream err(stderr);
    const int status = corvallet::mp4box::Mp4BoxTool::run(arguments, out, err);
    out.flush();
    err.flush();
    return status;
}
