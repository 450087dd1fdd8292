// Where a render's bytes go, whatever the output path names: standard output for
// "-" and for a path naming the file standard output already is (/dev/stdout); a
// FIFO or a device written in place; a symbolic link followed to the file it
// names; a regular file replaced whole and at once, through a temporary file beside
// it that is put in its place only when complete. Where the filesystem offers it the
// temporary file has no name until then (O_TMPFILE), so that even a process killed
// outright leaves nothing behind; elsewhere it is named .tunecrate-XXXXXX in the
// final file's folder (a short name, so that any name the filesystem takes fits).
// Its bytes are synced to the disk before it takes the final name.
#pragma once
#include <sys/types.h>

#include <string>

struct OutputTarget {
    std::string shown;          // the path as given, for messages
    std::string finalPath;      // the regular file renamed over; "" when written in place
    std::string temporaryPath;  // beside finalPath, until committed or abandoned; "" for an unnamed one
    int descriptor = -1;        // open for writing; a writer may take it over (see TakeDescriptor)
    int unnamed = -1;           // the unnamed temporary file, held open to give it a name when complete
    int kept = -1;              // the named temporary file, held open to sync it when complete
    bool inPlace = false;       // standard output, a FIFO, a device: cannot be undone
    bool standardOutput = false;  // "-", or a path naming what standard output is
};

// A file as the system knows it, the same through any link or name.
struct FileIdentity {
    bool known = false;
    dev_t device = 0;
    ino_t inode = 0;
};
// The file a path names, links followed; not known when it names none.
FileIdentity IdentityOf(const std::string& path);

// Opens the output for `path`. False with the reason in *error (nothing is created),
// also when the output would be the file `input` (the module being rendered).
bool OpenOutputTarget(const std::string& path, OutputTarget* target, std::string* error,
                      const FileIdentity& input = {});
// Hands the descriptor to a writer that will close it; the target forgets it.
int TakeDescriptor(OutputTarget& target);
// Closes what is still open and puts the file in place (names the temporary file and
// renames it over the final one). False with the reason in *error; the temporary file is then gone.
bool CommitOutputTarget(OutputTarget& target, std::string* error);
// Closes and removes the temporary file; an output written in place stays as it is.
void AbandonOutputTarget(OutputTarget& target);
