#pragma once
// The updater's job: installs application folders from the SD card's update folder onto
// the unit as "Upgrade.ini" names them, verifies them against their ".crc" lists and
// reports its progress and result as one line of coloured text on the updater's screen.
#include <string>

#include "ce/types.h"

// The update folder on the SD card; every file of the job lies in it.
#define UPDATE_APP_FOLDER u"\\SDMMC Card\\RareziVed\\APP"

#define UPDATE_MAX_PAIRS 5

// Text colours of the phases (0x00BBGGRR).
#define UPDATE_COLOR_READY 0x0000FFFFu
#define UPDATE_COLOR_DELETE 0x00CCCCCCu
#define UPDATE_COLOR_COPY 0x00FFFF00u
#define UPDATE_COLOR_VERIFY 0x0000FF00u
#define UPDATE_COLOR_SUCCESS 0x00FFFFFFu
#define UPDATE_COLOR_FAILURE 0x000000FFu

// What the job needs of the updater's window: text field 0 of its screen, the Exit
// state, the message pump that keeps the screen alive and the close request at the end.
class IUpdateScreen {
public:
    virtual ~IUpdateScreen() = default;
    // Colour of text field 0; the next text set on the field is drawn in it.
    virtual void SetTextColor(COLORREF colour) = 0;
    virtual void SetText(LPCWSTR text) = 0;
    // "Not Found Upgrade.ini." with the Exit button.
    virtual void ShowNotFound() = 0;
    // "Cannot read Upgrade.ini." with the Exit button: the job file is there but is no INI
    // file the job can read.
    virtual void ShowUnreadable() = 0;
    // Dispatches every message waiting in the thread's queue.
    virtual void DispatchWaiting();
    // Asks the updater's main window to close (WM_CLOSE).
    virtual void Close() = 0;
};

// A screen that shows nothing: the job run without a window (tools, tests, benchmarks).
class CQuietUpdateScreen : public IUpdateScreen {
public:
    void SetTextColor(COLORREF) override {}
    void SetText(LPCWSTR) override {}
    void ShowNotFound() override {}
    void ShowUnreadable() override {}
    void DispatchWaiting() override {}
    void Close() override {}
};

struct T_UPDATE_PAIR {
    int enabled;
    char src[255];  // folder name below the update folder
    char dst[257];  // full path of the destination folder on the unit
};

struct T_UPDATE_JOB {
    int success;
    int formatDataStorage;
    T_UPDATE_PAIR pairs[UPDATE_MAX_PAIRS];
    int deletedFiles;
    int destinationFiles;
    int sourceFiles;
    int checkedEntries;
    int crcErrors;
    double copyTotal;
    double copied;

    // Working state of the phases.
    IUpdateScreen* screen;
    HANDLE log;         // the open copy or CRC log
    int deleteTotal;    // files the running delete expects (its progress total)
    int rejectedPairs;  // pairs of the job file refused as unsafe
    int copyErrors;     // files that could not be copied, over all pairs
    int pairCopyErrors[UPDATE_MAX_PAIRS];
    int pairSetAside[UPDATE_MAX_PAIRS];  // 1: the old destination waits as its backup
    int pairCreated[UPDATE_MAX_PAIRS];   // 1: the destination did not exist before
    int lastVerifyPercent;
    LONGLONG fileTransferred;  // bytes of the file being copied reported so far
    int copyReports;
};

// The whole job; `job.screen` must be set. It ends with a close request, except when there
// is no usable job file (the "Not Found" and "Cannot read" states).
void UpdateProc(T_UPDATE_JOB& job);
// 1 when the job file was loaded; else 0 after the "Not Found" state (no such file) or the
// "Cannot read" one (a file that does not read as INI), said in one debug line that quotes
// nothing of the file.
int UpdateReadIni(T_UPDATE_JOB& job, LPCWSTR path);
double UpdateGetFolderSize(T_UPDATE_JOB& job, LPCWSTR folder);
int UpdateGetFileCount(T_UPDATE_JOB& job, LPCWSTR folder);
void UpdateDeleteFolder(T_UPDATE_JOB& job, LPCWSTR folder);
void UpdateCopyFolder(T_UPDATE_JOB& job, LPCWSTR source, LPCWSTR destination);
// 1 copied; 0 failed (logged to the copy log).
int CopyFiles(T_UPDATE_JOB& job, LPCWSTR source, LPCWSTR destination);
int CheckSumTest(T_UPDATE_JOB& job);
int UpdateCheckCrcFile(T_UPDATE_JOB& job, LPCWSTR list, LPCWSTR base);
DWORD UpdateFileCrc32(LPCWSTR path, DWORD* crc);
// 0 to 15, or -1 for a character that is not a hexadecimal digit.
int UpdateHexValue(char c);

// The backup names of a destination while a job replaces it (see UpdateProc).
std::u16string UpdateBackupName(const std::u16string& destination);
std::u16string UpdateTrashName(const std::u16string& destination);
