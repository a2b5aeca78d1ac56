#pragma once

// korvel-stamp's commands run in the test's own process, on streams of the test's own, as the program
// runs them: suites that change patches use it so that journals land in the test's folder, never
// beside the build's korvel-stamp.

#include "TestSupport.h"

#include "cli/KorvelStamp.h"

#include <QDir>
#include <QStringList>

#include <cstdio>
#include <string>
#include <vector>

// Everything a stream holds, from its start.
inline std::string contentsOf(std::FILE *stream)
{
    std::fflush(stream);
    std::rewind(stream);
    std::string bytes;
    char buffer[4096];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, stream))
        bytes.append(buffer, n);
    return bytes;
}

// Runs a korvel-stamp command line in this process, in the folder given (the test's folder when
// none), as the program runs it; the library without --config is that folder's "korvel.INI".
inline testsupport::RunResult stampCommand(
    const QStringList &args, const std::string &input = {}, const QString &folder = {})
{
    const QString previous = QDir::currentPath();
    if (!folder.isEmpty())
        QDir::setCurrent(folder);
    std::FILE *out = std::tmpfile();
    std::FILE *err = std::tmpfile();
    std::FILE *in = std::tmpfile();
    std::fwrite(input.data(), 1, input.size(), in);
    std::fflush(in);
    std::rewind(in);
    korvel::KorvelStamp::Environment environment;
    environment.out = out;
    environment.err = err;
    environment.in = ::fileno(in);
    environment.configFile = QDir::current().filePath("korvel.INI").toStdString();
    environment.journalFolder = QDir::current().filePath("korvel-journal").toStdString();
    std::vector<std::string> arguments;
    for (const auto &arg : args)
        arguments.push_back(arg.toStdString());
    testsupport::RunResult result;
    result.exitCode = korvel::KorvelStamp(environment).run(arguments);
    result.out = contentsOf(out);
    result.err = contentsOf(err);
    for (std::FILE *stream : {out, err, in})
        std::fclose(stream);
    QDir::setCurrent(previous);
    return result;
}
