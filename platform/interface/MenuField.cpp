/*
 * Places a text label and a push button side by side in one view and lets the button open a menu.
 * The field owns a BMenuItem, which owns the menu, so the button's text is that item's label and a
 * label change comes back through SuperitemLabelChanged(). Both constructors set the divider and
 * then call Build(), which makes the widgets before it links field, item and menu. A click runs
 * PopUp(), which copies the items into a temporary QMenu and hands the choice to PickItem().
 */
#include <MenuField.h>

#include <QActionGroup>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QWidget>

#include <Menu.h>
#include <MenuItem.h>
#include <Message.h>
#include <PopUpMenu.h>

#include "ArchiveFields.h"
#include "QtGlue.h"

struct BMenuField::FieldData {
	std::unique_ptr<BMenuItem> menuItem;  // its submenu is the field's menu
	QLabel* label = nullptr;
	QPushButton* button = nullptr;
	std::string labelText;
	float divider = 0;
	float storedWidth = 0;  // the width the field was made with
	bool enabled = true;
};

BMenuField::BMenuField(BRect frame, const char* name, const char* label,
	BMenu* menu, uint32 resizingMode, uint32 flags)
	: BView(frame, name, resizingMode, flags, new QWidget),
	  fFieldData(new FieldData)
{
	// Build() lays out with the divider, so it is set first. A labelled field 200 wide starts its
	// button at 100; without a label the button gets the whole width.
	fFieldData->divider = label != nullptr && label[0] != '\0'
		? Bounds().Width() / 2
		: 0;
	Build(label, menu);
}

BMenuField::BMenuField(BMessage* archive)
	: BView(archive, new QWidget),
	  fFieldData(new FieldData)
{
	fFieldData->divider = archived_number(archive, "divider", 0);
	fFieldData->enabled = archived_bool(archive, "enabled", true);
	Build(archived_string(archive, "label").c_str(),
		new BPopUpMenu(archived_string(archive, "menu_name").c_str()));
}

BMenuField::~BMenuField()
{
	BMenu* menu = Menu();
	// The menu must drop its link to the field first, as the reset below deletes the item and the
	// item deletes the menu.
	if (menu != nullptr)
		menu->fField = nullptr;
	fFieldData->menuItem.reset();
}

void
BMenuField::Build(const char* label, BMenu* menu)
{
	FieldData& data = *fFieldData;
	data.storedWidth = Bounds().Width();
	data.labelText = label != nullptr ? label : "";
	data.label = new QLabel(to_qstring(label), Widget());
	data.button = new QPushButton(Widget());
	data.button->setAutoDefault(false);
	data.button->setStyleSheet(
		QStringLiteral("text-align: left; padding-left: 4px;"));
	if (menu == nullptr)
		menu = new BPopUpMenu("");
	// The item takes its label from the menu's name and makes itself the menu's superitem. The
	// button must exist by now: once fField is set, a label change calls SuperitemLabelChanged(),
	// which uses it.
	data.menuItem.reset(new BMenuItem(menu));
	data.menuItem->fField = this;
	menu->fField = this;
	menu->UpdateSuperitemLabel();
	QObject::connect(data.button, &QPushButton::clicked, [this] { PopUp(); });
	SuperitemLabelChanged();
	SetEnabled(data.enabled);
	FitHeightToFont();
	Layout();
}

void
BMenuField::FitHeightToFont()
{
	// A field is never shorter than its font needs, whatever height its
	// frame was laid out with: a shorter one would cut the label in half.
	const int needed = fFieldData->button->fontMetrics().height() + 6;
	QWidget* widget = Widget();
	if (widget->height() < needed)
		widget->resize(widget->width(), needed);
}

void
BMenuField::FitWidthToLabel()
{
	const BView* parent = Parent();
	if (parent == nullptr)
		return;
	const BRect frame = Frame();
	// The limit leaves the same gap on the right as on the left. With the parent's right edge at
	// 300, the field at 10, a divider of 100 and a button hint of 220, the limit is 280 and cuts
	// the needed 320 down to it. The stored width is the lower bound, so a shorter label can
	// shrink the field back to it.
	const float limit = parent->Bounds().right - frame.left - frame.left;
	const float needed = std::max(0.0f, fFieldData->divider)
		+ float(fFieldData->button->sizeHint().width());
	const float width = std::max(fFieldData->storedWidth,
		std::min(needed, limit));
	if (width != Bounds().Width()) {
		ResizeTo(width, Bounds().Height());
		Layout();
	}
}

void
BMenuField::AttachedToWindow()
{
	BView::AttachedToWindow();
	// Build() skips the width fit while there is no parent, so it is made up for here.
	FitWidthToLabel();
}

void
BMenuField::Layout()
{
	const BRect bounds = Bounds();
	const float divider = std::max(0.0f,
		std::min(fFieldData->divider, bounds.Width()));
	fFieldData->label->setGeometry(
		to_qrect(BRect(0, 0, divider - 1, bounds.Height())));
	fFieldData->label->setVisible(divider >= 1);
	fFieldData->button->setGeometry(
		to_qrect(BRect(divider, 0, bounds.Width(), bounds.Height())));
}

BArchivable*
BMenuField::Instantiate(BMessage* archive)
{
	if (!validate_instantiation(archive, "BMenuField"))
		return nullptr;
	return new BMenuField(archive);
}

status_t
BMenuField::Archive(BMessage* into, bool deep) const
{
	const status_t status = BView::Archive(into, deep);
	if (status != B_OK)
		return status;
	into->AddString("label", Label());
	into->AddFloat("divider", fFieldData->divider);
	into->AddBool("enabled", fFieldData->enabled);
	into->AddString("menu_name", Menu() != nullptr ? Menu()->Name() : "");
	return B_OK;
}

BMenu*
BMenuField::Menu() const
{
	return fFieldData->menuItem ? fFieldData->menuItem->Submenu() : nullptr;
}

BMenuItem*
BMenuField::MenuItem() const
{
	return fFieldData->menuItem.get();
}

const char*
BMenuField::Label() const
{
	return fFieldData->labelText.c_str();
}

void
BMenuField::SetDivider(float position)
{
	fFieldData->divider = position;
	Layout();
}

void
BMenuField::SetEnabled(bool enabled)
{
	fFieldData->enabled = enabled;
	Widget()->setEnabled(enabled);
}

const char*
BMenuField::ShownLabel() const
{
	return fFieldData->menuItem ? fFieldData->menuItem->Label() : "";
}

void
BMenuField::SuperitemLabelChanged()
{
	// The text goes in first because the width fit asks the button for its size hint.
	fFieldData->button->setText(to_qstring(ShownLabel()));
	FitWidthToLabel();
}

void
BMenuField::PopUp()
{
	BMenu* menu = Menu();
	if (menu == nullptr || !menu->IsEnabled())
		return;
	QMenu popup;
	// A radio menu marks its item with a radio mark, as an exclusive group.
	QActionGroup* radio = nullptr;
	if (menu->IsRadioMode()) {
		radio = new QActionGroup(&popup);
		radio->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
	}
	for (int32 i = 0; i < menu->CountItems(); i++) {
		const BMenuItem* item = menu->ItemAt(i);
		QAction* action = popup.addAction(to_qstring(item->Label()));
		if (radio != nullptr)
			radio->addAction(action);
		action->setCheckable(menu->IsRadioMode());
		action->setChecked(item->IsMarked());
		action->setEnabled(item->IsEnabled());
		// The index is kept rather than the item pointer, which could dangle if the item were
		// deleted while the menu is open.
		action->setData(i);
	}
	QAction* chosen = popup.exec(fFieldData->button->mapToGlobal(
		QPoint(0, fFieldData->button->height())));
	if (chosen == nullptr)
		return;
	// The menu may have changed while it was open.
	BMenuItem* item = menu->ItemAt(chosen->data().toInt());
	if (item != nullptr)
		menu->PickItem(item);
}
