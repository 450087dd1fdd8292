#include "cli_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>

namespace {

// Symbolic links followed before giving up, as the system's own limit.
constexpr int MaxLinkHops = 40;

std::string Folder(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The path a chain of symbolic links ends at (the path itself when it is no link),
// existing or not; false with errno set when the chain cannot be followed.
bool FollowLinks(const std::string& path, std::string* end, struct stat* status, bool* exists) {
    std::string at = path;
    for (int hop = 0; hop <= MaxLinkHops; ++hop) {
        if (lstat(at.c_str(), status) != 0) {
            if (errno != ENOENT) return false;
            *exists = false;
            *end = at;
            return true;
        }
        if (!S_ISLNK(status->st_mode)) {
            *exists = true;
            *end = at;
            return true;
        }
        char target[PATH_MAX];
        const ssize_t length = readlink(at.c_str(), target, sizeof(target) - 1);
        if (length < 0) return false;
        target[length] = '\0';
        // A relative link is relative to the folder holding the link.
        at = target[0] == '/' ? std::string(target) : Folder(at) + "/" + target;
    }
    errno = ELOOP;
    return false;
}

bool Fail(std::string* error, int code) {
    *error = std::strerror(code);
    return false;
}

// True when the path names the file standard output is open on.
bool IsStandardOutput(const std::string& path) {
    struct stat named {};
    struct stat out {};
    return stat(path.c_str(), &named) == 0 && fstat(STDOUT_FILENO, &out) == 0 && named.st_dev == out.st_dev &&
           named.st_ino == out.st_ino;
}

bool Same(const FileIdentity& input, const struct stat& status) {
    return input.known && input.device == status.st_dev && input.inode == status.st_ino;
}

bool RefuseInput(std::string* error) {
    *error = "it is the module being rendered";
    return false;
}

}  // namespace

namespace {

std::string DescriptorLink(int descriptor) { return "/proc/self/fd/" + std::to_string(descriptor); }

// The temporary file's name beside the final one: short and of one length, so that
// any final name the filesystem takes (up to 255 bytes) leaves room for it.
std::string TemporaryStem(const std::string& finalPath) { return Folder(finalPath) + "/.tunecrate-"; }

// A file without a name in the folder, for target->descriptor, with a second descriptor
// kept to name it later. False, changing nothing, where the filesystem has no such files
// or the descriptor's link cannot be reached to name it.
bool OpenUnnamed(const std::string& folder, OutputTarget* target) {
    const int descriptor = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (descriptor < 0) return false;
    const int kept = fcntl(descriptor, F_DUPFD_CLOEXEC, 3);
    struct stat status {};
    if (kept < 0 || stat(DescriptorLink(kept).c_str(), &status) != 0) {
        if (kept >= 0) close(kept);
        close(descriptor);
        return false;
    }
    target->descriptor = descriptor;
    target->unnamed = kept;
    return true;
}

// Gives the unnamed file a fresh name beside the final one (a link cannot replace a
// file, so the name is renamed over it next). False with errno set.
bool NameUnnamed(OutputTarget& target) {
    static const char Letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = TemporaryStem(target.finalPath);
        for (int k = 0; k < 6; ++k) name += Letters[random() % (sizeof(Letters) - 1)];
        if (linkat(AT_FDCWD, DescriptorLink(target.unnamed).c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            target.temporaryPath = name;
            return true;
        }
        if (errno != EEXIST) return false;
    }
    errno = EEXIST;
    return false;
}

}  // namespace

FileIdentity IdentityOf(const std::string& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) return {};
    return {true, status.st_dev, status.st_ino};
}

bool OpenOutputTarget(const std::string& path, OutputTarget* target, std::string* error, const FileIdentity& input) {
    *target = OutputTarget{};
    target->shown = path;
    if (path == "-" || IsStandardOutput(path)) {
        struct stat out {};
        if (fstat(STDOUT_FILENO, &out) == 0 && Same(input, out)) return RefuseInput(error);
        if (isatty(STDOUT_FILENO)) {
            *error = "standard output is a terminal; send it to a file or a pipe";
            return false;
        }
        // A copy, so that closing it when done leaves descriptor 1 alone.
        target->descriptor = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
        if (target->descriptor < 0) return Fail(error, errno);
        target->inPlace = true;
        target->standardOutput = true;
        return true;
    }
    // What the path finally names, links and the system's magic links (/dev/fd/N)
    // followed: anything but a regular file or a folder takes the bytes in place,
    // opened through the path as given.
    struct stat named {};
    if (stat(path.c_str(), &named) == 0 && !S_ISREG(named.st_mode) && !S_ISDIR(named.st_mode)) {
        target->descriptor = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (target->descriptor < 0) return Fail(error, errno);
        target->inPlace = true;
        return true;
    }

    std::string end;
    struct stat status {};
    bool exists = false;
    if (!FollowLinks(path, &end, &status, &exists)) return Fail(error, errno);
    if (exists && S_ISDIR(status.st_mode)) {
        *error = "it is a folder";
        return false;
    }
    if (exists && !S_ISREG(status.st_mode)) {
        *error = "it is neither a file nor a FIFO nor a device";
        return false;
    }
    if (exists && Same(input, status)) return RefuseInput(error);

    // A regular file, or none yet: a temporary file in the same folder, renamed over
    // it when complete. A replaced file keeps its permissions; a new one gets the usual.
    target->finalPath = end;
    if (!OpenUnnamed(Folder(end), target)) {
        target->temporaryPath = TemporaryStem(end) + "XXXXXX";
        target->descriptor = mkostemp(target->temporaryPath.data(), O_CLOEXEC);
        if (target->descriptor >= 0) target->kept = fcntl(target->descriptor, F_DUPFD_CLOEXEC, 3);
        if (target->descriptor < 0 || target->kept < 0) {
            const int code = errno;
            if (target->descriptor < 0) target->temporaryPath.clear();
            AbandonOutputTarget(*target);
            return Fail(error, code);
        }
    }
    mode_t mode = 0;
    if (exists) {
        mode = status.st_mode & 07777;
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    fchmod(target->descriptor, mode);
    return true;
}

int TakeDescriptor(OutputTarget& target) {
    const int descriptor = target.descriptor;
    target.descriptor = -1;
    return descriptor;
}

bool CommitOutputTarget(OutputTarget& target, std::string* error) {
    if (target.descriptor >= 0) {
        const int closed = close(target.descriptor);
        target.descriptor = -1;
        if (closed != 0) {
            const int code = errno;
            AbandonOutputTarget(target);
            return Fail(error, code);
        }
    }
    // The bytes reach the disk before the name does: a crash after the rename must
    // not leave an empty or partial file under the final name.
    const int kept = target.unnamed >= 0 ? target.unnamed : target.kept;
    if (kept >= 0 && fsync(kept) != 0) {
        const int code = errno;
        AbandonOutputTarget(target);
        return Fail(error, code);
    }
    if (target.kept >= 0) close(target.kept);
    target.kept = -1;
    if (target.unnamed >= 0) {
        const bool named = NameUnnamed(target);
        const int code = errno;
        close(target.unnamed);
        target.unnamed = -1;
        if (!named) return Fail(error, code);
    }
    if (target.inPlace || target.temporaryPath.empty()) return true;
    if (std::rename(target.temporaryPath.c_str(), target.finalPath.c_str()) != 0) {
        const int code = errno;
        AbandonOutputTarget(target);
        return Fail(error, code);
    }
    target.temporaryPath.clear();
    return true;
}

void AbandonOutputTarget(OutputTarget& target) {
    if (target.descriptor >= 0) close(target.descriptor);
    target.descriptor = -1;
    if (target.unnamed >= 0) close(target.unnamed);
    target.unnamed = -1;
    if (target.kept >= 0) close(target.kept);
    target.kept = -1;
    if (!target.temporaryPath.empty()) unlink(target.temporaryPath.c_str());
    target.temporaryPath.clear();
}
