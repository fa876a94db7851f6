/*
 * Runs the program as a child process under a local event loop, and prepares the environment and
 * stored settings that such a run starts from. Settings reach the child through the store, so they
 * must be written before the run.
 */
#include "ProgramRun.h"

#include "Settings.h"
#include "TestEnv.h"

#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

ProgramOutput runProgram(const QStringList& args, const QProcessEnvironment& env, int timeoutMs)
{
    QTemporaryDir cwd; // no translation script lying in the working directory
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(cwd.path());
    QEventLoop loop;
    QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
    // Both the exit and the timeout quit the same loop, so the process state checked afterwards
    // tells them apart. With the loop as context, the timer dies with it on an early exit.
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    p.start(TestEnv::binDir() + QStringLiteral("/sabrevane"), args);
    loop.exec();
    ProgramOutput r;
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished();
        // Non-fatal, so the caller still gets a result, with finished false and exitCode -1.
        ADD_FAILURE() << "sabrevane " << args.join(QLatin1Char(' ')).toStdString() << " did not finish";
        return r;
    }
    r.finished = true;
    r.exitCode = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    r.lines = r.out.split(QLatin1Char('\n'));
    // "a\nb\n" splits into "a", "b" and "", and the last is dropped; empty output gives no lines.
    if (!r.lines.isEmpty() && r.lines.last().isEmpty())
        r.lines.removeLast();
    return r;
}

QProcessEnvironment environmentWithoutOverrides()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* var : {"QMR_ENGINE", "QMR_CONTENT", "QMR_TEST_KEY", "QMR_OPENAI_KEY", "QMR_OPENAI_BASE"})
        env.remove(QString::fromLatin1(var));
    return env;
}

void pointFreeHostsAt(const QString& baseUrl)
{
    TestEnv::resetSettings();
    Settings::setHostMain(baseUrl);
    Settings::setHostBackup(baseUrl);
    Settings::sync();
}
