/*
 * Builds a modal Qt dialog from stored strings and turns the pressed button into an index. The
 * constructor records the texts; Go() creates the widgets, puts the alert on a shared stack, runs
 * a nested event loop, then takes the alert off the stack and deletes it. Code running inside that
 * loop can find the innermost alert with Current() and end it with Dismiss(), just as a click
 * would. Because Go() ends with "delete this", an alert on which it is called must be allocated
 * with new, and its pointer is dead once Go() returns.
 */
#include <Alert.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "NativeTitle.h"
#include "QtGlue.h"

namespace {

// The alerts whose Go() runs, innermost last.
std::vector<BAlert*>&
running_alerts()
{
	static std::vector<BAlert*> alerts;
	return alerts;
}

QStyle::StandardPixmap
icon_for(alert_type type)
{
	switch (type) {
	case B_IDEA_ALERT:
	case B_INFO_ALERT:
		return QStyle::SP_MessageBoxInformation;
	case B_WARNING_ALERT:
		return QStyle::SP_MessageBoxWarning;
	case B_STOP_ALERT:
		return QStyle::SP_MessageBoxCritical;
	case B_EMPTY_ALERT:
		break;
	}
	// Stands for "no icon": Go() compares against this value and then leaves out the icon label.
	return QStyle::SP_CustomBase;
}

}  // namespace

struct BAlert::AlertData {
	std::string title;
	std::string text;
	std::vector<std::string> buttons;
	alert_type type = B_INFO_ALERT;
	button_width width = B_WIDTH_AS_USUAL;
	QDialog* dialog = nullptr;
};

BAlert::BAlert(const char* title, const char* text, const char* button0,
	const char* button1, const char* button2, button_width width,
	alert_type type)
	: fAlertData(new AlertData)
{
	AlertData& data = *fAlertData;
	data.title = title != nullptr ? title : "";
	data.text = text != nullptr ? text : "";
	data.type = type;
	data.width = width;
	// The first null label ends the list, so the indices have no gaps: "Yes", nullptr, "No" gives
	// the single button "Yes" with index 0.
	for (const char* label : {button0, button1, button2}) {
		if (label == nullptr)
			break;
		data.buttons.push_back(label);
	}
	if (data.buttons.empty())
		data.buttons.push_back("OK");
}

BAlert::~BAlert()
{
	// The dialog has no parent, so it must be freed here, which also frees its child widgets. It
	// is still null when Go() never built one, and deleting null does nothing.
	delete fAlertData->dialog;
}

int32
BAlert::Go()
{
	AlertData& data = *fAlertData;
	if (QApplication::instance() == nullptr) {
		fprintf(stderr, "%s\n", data.text.c_str());
		// The alert deletes itself on this path too, so the caller's pointer is dead after Go()
		// whether or not a dialog was shown.
		delete this;
		return -1;
	}
	data.dialog = new QDialog(nullptr,
		Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
	QDialog* dialog = data.dialog;
	dialog->setObjectName(QStringLiteral("BAlert"));
	dialog->setWindowTitle(to_qstring(data.title.c_str()));
	dialog->setWindowModality(Qt::ApplicationModal);

	QVBoxLayout* column = new QVBoxLayout(dialog);
	QHBoxLayout* body = new QHBoxLayout;
	const QStyle::StandardPixmap icon = icon_for(data.type);
	if (icon != QStyle::SP_CustomBase) {
		QLabel* iconLabel = new QLabel;
		iconLabel->setPixmap(
			dialog->style()->standardIcon(icon).pixmap(32, 32));
		iconLabel->setAlignment(Qt::AlignTop);
		body->addWidget(iconLabel);
	}
	QLabel* textLabel = new QLabel(to_qstring(data.text.c_str()));
	textLabel->setObjectName(QStringLiteral("text"));
	textLabel->setWordWrap(true);
	textLabel->setMinimumWidth(240);
	body->addWidget(textLabel, 1);
	column->addLayout(body);

	QHBoxLayout* row = new QHBoxLayout;
	row->addStretch(1);
	for (size_t i = 0; i < data.buttons.size(); i++) {
		QPushButton* button = new QPushButton(
			to_qstring(data.buttons[i].c_str()));
		button->setObjectName(QStringLiteral("button%1").arg(i));
		if (data.width == B_WIDTH_AS_USUAL)
			button->setMinimumWidth(75);
		// The last button is the default one, as Enter expects.
		button->setDefault(i + 1 == data.buttons.size());
		// The dialog's result is the index plus one, because Qt uses 0 for a rejected dialog.
		// Button 0 ends exec() with 1 and Go() returns 0; Escape ends it with 0 and Go() returns
		// -1.
		QObject::connect(button, &QPushButton::clicked, dialog,
			[dialog, i] { dialog->done(int(i) + 1); });
		row->addWidget(button);
	}
	column->addLayout(row);
	if (data.title.empty())
		clear_native_title(dialog);

	running_alerts().push_back(this);
	const int result = dialog->exec();
	auto& alerts = running_alerts();
	alerts.erase(std::remove(alerts.begin(), alerts.end(), this), alerts.end());
	delete this;
	// Uses the local result alone, since the members no longer exist after the delete.
	return result >= 1 ? int32(result - 1) : -1;
}

const char*
BAlert::Title() const
{
	return fAlertData->title.c_str();
}
const char*
BAlert::Text() const
{
	return fAlertData->text.c_str();
}
alert_type
BAlert::Type() const
{
	return fAlertData->type;
}
int32
BAlert::CountButtons() const
{
	return int32(fAlertData->buttons.size());
}

const char*
BAlert::ButtonLabel(int32 index) const
{
	const auto& buttons = fAlertData->buttons;
	if (index < 0 || size_t(index) >= buttons.size())
		return nullptr;
	return buttons[index].c_str();
}

BAlert*
BAlert::Current()
{
	const auto& alerts = running_alerts();
	return alerts.empty() ? nullptr : alerts.back();
}

void
BAlert::Dismiss(int32 index)
{
	// Does nothing before Go() has built the dialog or for an index without a button. Dismiss(1)
	// on a two-button alert ends exec() with 2, so Go() returns 1.
	if (fAlertData->dialog != nullptr && index >= 0 && index < CountButtons())
		fAlertData->dialog->done(int(index) + 1);
}

QWidget*
BAlert::Widget() const
{
	return fAlertData->dialog;
}
