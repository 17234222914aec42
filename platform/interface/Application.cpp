#include <Application.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <errno.h>
#include <unistd.h>
#include <vector>

#include <QApplication>
#include <QFont>

#include <File.h>
#include <KitErrors.h>
#include <Window.h>

#include "LooperData.h"

BApplication* be_app = nullptr;
BMessenger be_app_messenger;

namespace {

// Qt keeps references to argc and argv for the application's lifetime.
int gArgc = 1;
char gProgramName[64] = "tamsel";
char* gArgv[] = {gProgramName, nullptr};

// A Helvetica-metric face at 10 points of the original 72 dpi screen, that
// is 10 pixels, which is what the stored frames were laid out for; Qt falls
// back to the CJK face for glyphs the first one lacks.
void
set_plain_font()
{
	QFont font;
	font.setFamilies({QStringLiteral("Liberation Sans"),
		QStringLiteral("Nimbus Sans"), QStringLiteral("Noto Sans CJK JP")});
	font.setPixelSize(10);
	QApplication::setFont(font);
}

}  // namespace

struct BApplication::AppData {
	std::unique_ptr<QApplication> qtApplication;
	std::vector<BWindow*> windows;
	std::string signature;
	status_t init = B_OK;
	bool quitting = false;
	bool inRun = false;
};

BApplication::BApplication(const char* signature)
	: BApplication(signature, nullptr)
{
}

BApplication::BApplication(const char* signature, status_t* error)
	: BLooper(signature),
	  fAppData(new AppData)
{
	fAppData->signature = signature != nullptr ? signature : "";
	if (be_app != nullptr) {
		fAppData->init = B_ERROR;
		fprintf(stderr, "BApplication: an application object exists already\n");
	} else {
		if (QCoreApplication::instance() == nullptr) {
			strncpy(gProgramName, program_invocation_short_name,
				sizeof(gProgramName) - 1);
			fAppData->qtApplication.reset(new QApplication(gArgc, gArgv));
		}
		// Windows end through the application object, never by Qt on its own.
		QApplication::setQuitOnLastWindowClosed(false);
		set_plain_font();
		be_app = this;
		be_app_messenger = BMessenger(this);
	}
	if (error != nullptr)
		*error = fAppData->init;
}

BApplication::~BApplication()
{
	DeleteWindows();
	if (be_app == this) {
		be_app = nullptr;
		be_app_messenger = BMessenger();
	}
	// The message port must go before the Qt application does.
	LooperData()->port.reset();
	LooperData()->queue.clear();
	fAppData->qtApplication.reset();
}

thread_id
BApplication::Run()
{
	if (fAppData->init != B_OK || fAppData->inRun)
		return B_ERROR;
	fAppData->inRun = true;
	BLooper::Run();
	ReadyToRun();
	if (!fAppData->quitting && QCoreApplication::instance() != nullptr)
		QCoreApplication::exec();
	fAppData->inRun = false;
	DeleteWindows();
	return 0;
}

void
BApplication::Quit()
{
	// Copy: quitting a window does not change the list, but be safe.
	const std::vector<BWindow*> windows = fAppData->windows;
	for (BWindow* window : windows) {
		if (window->IsQuitting())
			continue;
		window->Lock();
		window->Quit();
		window->Unlock();
	}
	fAppData->quitting = true;
	BLooper::Quit();
	if (fAppData->inRun)
		QCoreApplication::exit(0);
}

bool
BApplication::QuitRequested()
{
	return true;
}

void
BApplication::ReadyToRun()
{
}

status_t
BApplication::GetAppInfo(app_info* info) const
{
	if (info == nullptr)
		return B_BAD_VALUE;
	info->flags = B_SINGLE_LAUNCH;
	strncpy(info->signature, fAppData->signature.c_str(),
		sizeof(info->signature) - 1);
	info->signature[sizeof(info->signature) - 1] = '\0';
	char path[PATH_MAX];
	const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
	if (length < 0) {
		info->ref = entry_ref();
		return status_from_errno(errno);
	}
	path[length] = '\0';
	info->ref = entry_ref(path);
	return B_OK;
}

void
BApplication::AddWindow(BWindow* window)
{
	fAppData->windows.push_back(window);
}

void
BApplication::RemoveWindow(BWindow* window)
{
	auto& windows = fAppData->windows;
	windows.erase(std::remove(windows.begin(), windows.end(), window),
		windows.end());
}

void
BApplication::DeleteWindows()
{
	while (!fAppData->windows.empty())
		delete fAppData->windows.front();
}
