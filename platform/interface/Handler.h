// BHandler: an object that messages are delivered to.
#ifndef TAMSEL_INTERFACE_HANDLER_H
#define TAMSEL_INTERFACE_HANDLER_H

#include <string>

#include <Archivable.h>

class BLooper;
class BMessage;

class BHandler : public BArchivable {
public:
	explicit BHandler(const char* name = nullptr);
	virtual ~BHandler();

	// Default: the message is dropped.
	virtual void MessageReceived(BMessage* message);

	BLooper* Looper() const;
	const char* Name() const;
	virtual void SetName(const char* name);

	// True while a handler of that address exists.
	static bool IsAlive(const BHandler* handler);

private:
	friend class BLooper;
	std::string fName;
	BLooper* fLooper;
};

#endif
