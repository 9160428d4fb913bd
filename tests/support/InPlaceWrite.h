// Watching a write in place as it goes: the moment it first writes into its file, after the whole copy of
// its new content has taken its kept name (the moment a kill leaves an interrupted write behind).
#pragma once

#include <QByteArray>

#include <cerrno>
#include <cstring>

#include <sys/inotify.h>
#include <unistd.h>

#include <gtest/gtest.h>

// Reads the events of watch until the file watched as file_wd is written after a kept copy took its name in
// the folder watched as copies_wd: the first write of the file's content, which comes after its whole
// copy was made (and after room for its new length was reserved, which changes none of its bytes).
inline void await_first_write(int watch, int file_wd, int copies_wd)
{
    bool named = false;
    alignas(struct inotify_event) char events[4096];
    for (;;) {
        const ssize_t n = ::read(watch, events, sizeof events);
        ASSERT_GT(n, 0) << std::strerror(errno);
        for (ssize_t at = 0; at < n;) {
            const auto *e = reinterpret_cast<const struct inotify_event *>(events + at);
            if (e->wd == copies_wd && (e->mask & IN_MOVED_TO) && e->len > 0 && QByteArray(e->name).endsWith(".kept"))
                named = true;
            else if (e->wd == file_wd && (e->mask & IN_MODIFY) && named)
                return;
            at += ssize_t(sizeof(struct inotify_event) + e->len);
        }
    }
}
