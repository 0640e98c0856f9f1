#include "CCliApp.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    CCliApp cli;
    const int status = cli.Run(app.arguments(), out, err);
    out.flush();
    err.flush();
    return status;
}
