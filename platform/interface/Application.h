// BApplication: the process's application object and its message loop.
//
// It owns the Qt application. Run() runs the Qt event loop until Quit; every
// window lives on that one GUI thread. Windows that quit are hidden at once and
// destroyed when Run returns (or with the application object), so pointers to
// them stay valid until then.
#ifndef TAMSEL_INTERFACE_APPLICATION_H
#define TAMSEL_INTERFACE_APPLICATION_H

#include <memory>

#include <AppDefs.h>
#include <Looper.h>
#include <Messenger.h>
#include <StorageDefs.h>
#include <SupportDefs.h>

class BWindow;

struct app_info {
	uint32 flags;
	entry_ref ref;  // the program's own executable
	char signature[B_MIME_TYPE_LENGTH];
};

class BApplication : public BLooper {
public:
	explicit BApplication(const char* signature);
	BApplication(const char* signature, status_t* error);
	virtual ~BApplication();

	// Runs the event loop until the application quits; returns 0.
	thread_id Run() override;
	// Quits every window (without asking them) and ends Run.
	void Quit() override;
	bool QuitRequested() override;
	virtual void ReadyToRun();

	status_t GetAppInfo(app_info* info) const;

	struct AppData;

private:
	friend class BWindow;
	void AddWindow(BWindow* window);
	void RemoveWindow(BWindow* window);
	void DeleteWindows();

	std::unique_ptr<AppData> fAppData;
};

extern BApplication* be_app;
extern BMessenger be_app_messenger;

#endif
