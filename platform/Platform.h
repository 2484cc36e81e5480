// The few places where the program touches the operating system: its folders, other
// processes, and memory trimming. Everything else stays portable.
#pragma once

#include <QString>
#include <QStringList>
#include <sys/types.h>
#include <vector>

namespace tamvik::platform {

// The application's title, "Tamvik Labs I E-Learning & Hardware Troubleshooting - Schematic":
// message boxes carry it. It is deliberately not Qt's application display name, which the
// window system would append to every window's own caption.
QString applicationTitle();

// The program's data folder (downloads, snapshot files), created at first use.
QString dataFolder();
// A folder of the program's own under the user's cache location (temporary downloads),
// created at first use. Empty when no cache location can be determined.
QString cacheFolder();

// Whether a file name is one of our temporary download files: ten digits + ".log".
bool isTempDownloadName(const QString& fileName);
// Deletes the temporary download files directly in folder (files only, no subfolders);
// returns how many were deleted. An empty folder name deletes nothing.
int deleteTempDownloads(const QString& folder);

struct ProcessEntry {
    pid_t pid = 0;
    QString executable;  // full path of the running executable
};

// Processes of the current user, in ascending pid order.
std::vector<ProcessEntry> userProcesses();

// Terminates every process of the current user whose executable file name (or full path)
// equals exeFileName, ignoring case. Other processes are killed first, this process last.
// Returns non-zero when the last termination succeeded, 0 when nothing matched.
int KillTask(const QString& exeFileName);

// Gives unused heap memory back to the system.
void trimWorkingSet();

bool runningAsRoot();

} // namespace tamvik::platform
