/*
 * Holds the window pointers and the helpers that the dialogs share. A dialog's constructor has
 * GetBGView rebuild its view tree from an archived resource in the program file, gives the tree to
 * fit_window_to_tree, and then finds its controls with bind_view.
 */
#include "Global.h"

#include <cstdio>

#include <Alert.h>
#include <AppDefs.h>
#include <Application.h>
#include <Archivable.h>
#include <File.h>
#include <Message.h>
#include <Resources.h>
#include <View.h>

TPreference* PreferenceWindow = nullptr;
TAuthorization* AuthorizationWindow = nullptr;
TPassword* PasswordWindow = nullptr;

status_t
GetBGView(const char* name, BView** view)
{
	app_info info{};
	be_app->GetAppInfo(&info);
	BFile file(&info.ref, B_READ_ONLY);
	if (file.InitCheck() != B_OK)
		return -1;

	BResources resources(&file);
	size_t size = 0;
	const void* data = resources.LoadResource(B_ARCHIVED_OBJECT, name, &size);
	if (data == nullptr)
		return -1;

	BMessage archive;
	if (archive.Unflatten(static_cast<const char*>(data), size) != B_OK)
		return -1;

	BArchivable* object = instantiate_object(&archive);
	// The archive names its own class, so the object may be something other than a view; it is
	// then deleted here, as nobody else holds it.
	BView* root = dynamic_cast<BView*>(object);
	if (root == nullptr) {
		delete object;
		*view = nullptr;
		return -1;
	}
	*view = root;
	return 0;
}

void
post_quit_request()
{
	BMessage quit(B_QUIT_REQUESTED);
	be_app_messenger.SendMessage(&quit);
}

void
report_missing_view(const char* name)
{
	std::fprintf(stderr, "\"%s\" not found.\n", name);
}

void
fit_window_to_tree(BWindow* window, BView* tree)
{
	const BRect size = tree->Frame();
	// A BRect's width is right minus left, one less than its pixel count, and ResizeTo measures
	// the same way: a frame from 0 to 299 gives 299.
	window->ResizeTo(size.right - size.left, size.bottom - size.top);
	window->AddChild(tree);
}

int32
show_alert(const char* text, const char* button0, const char* button1)
{
	BAlert* alert = new BAlert("", text, button0, button1, nullptr,
		B_WIDTH_AS_USUAL, B_INFO_ALERT);
	// Go() without an invoker waits for a button, and the alert then deletes itself, so it must
	// not be touched or deleted afterwards.
	return alert->Go();
}
