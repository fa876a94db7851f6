#pragma once

// Files that are not regular files, and a way to call code that might block on them for
// ever without stalling the suite: the call runs on a thread of its own, and a hang
// fails the test and is then let through.

#include <QFile>
#include <QString>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <future>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

// Runs fn on a thread of its own and waits up to `limit` for it. While it is still
// blocked after that, rescue() is called every 50 ms until it returns (rescue must let it
// through). True when fn returned within the limit without help.
inline bool finishesWithin(
    std::chrono::milliseconds limit, const std::function<void()>& fn, const std::function<void()>& rescue)
{
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    std::thread worker([&] {
        fn();
        done.set_value();
    });
    const bool inTime = finished.wait_for(limit) == std::future_status::ready;
    while (finished.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
        rescue();
    worker.join();
    return inTime;
}

// A FIFO at path for as long as the object lives.
class Fifo {
public:
    explicit Fifo(QString path)
        : m_path(std::move(path))
    {
        // A writer let through by unblock() may write after the reading end closed.
        std::signal(SIGPIPE, SIG_IGN);
        QFile::remove(m_path);
        m_made = ::mkfifo(QFile::encodeName(m_path).constData(), 0600) == 0;
    }
    ~Fifo() { QFile::remove(m_path); }
    Fifo(const Fifo&) = delete;
    Fifo& operator=(const Fifo&) = delete;

    bool made() const { return m_made; }
    const QString& path() const { return m_path; }

    // Lets a reader or a writer stuck in open() through: opens both ends without waiting,
    // drains whatever was written and closes again, so a reader sees the end of the file.
    void unblock() const { unblockAt(m_path); }
    // The same for a FIFO some test code made itself.
    static void unblockAt(const QString& path)
    {
        std::signal(SIGPIPE, SIG_IGN);
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NONBLOCK);
        if (fd < 0)
            return;
        char buf[4096];
        while (::read(fd, buf, sizeof buf) > 0) { }
        ::close(fd);
    }

private:
    QString m_path;
    bool m_made = false;
};
