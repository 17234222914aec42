// BAlert: a small modal box with a text and up to three buttons.
//
// Go() shows it modal to the application, runs the event loop until a button
// is pressed, deletes the alert and returns the button's index (0 to 2), or -1
// when the alert ended without a button (the application quit meanwhile).
#ifndef TAMSEL_INTERFACE_ALERT_H
#define TAMSEL_INTERFACE_ALERT_H

#include <memory>
#include <string>
#include <vector>

#include <InterfaceDefs.h>
#include <SupportDefs.h>

class QWidget;

class BAlert {
public:
	BAlert(const char* title, const char* text, const char* button0,
		const char* button1 = nullptr, const char* button2 = nullptr,
		button_width width = B_WIDTH_AS_USUAL, alert_type type = B_INFO_ALERT);
	virtual ~BAlert();

	int32 Go();

	const char* Title() const;
	const char* Text() const;
	alert_type Type() const;
	int32 CountButtons() const;
	const char* ButtonLabel(int32 index) const;

	// For code that drives the interface: the alert whose Go() runs
	// innermost (nullptr when none), and pressing one of its buttons.
	static BAlert* Current();
	void Dismiss(int32 index);
	QWidget* Widget() const;

	struct AlertData;

private:
	std::unique_ptr<AlertData> fAlertData;
};

#endif
