/*
 * Rebuilds archived objects by looking up the first "class" string of a message in a table of
 * Instantiate functions. An Instantiate function such as BButton's then calls
 * validate_instantiation(), which accepts its class name at any index of that field.
 */
#include <Archivable.h>

#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include <Button.h>
#include <CheckBox.h>
#include <ListView.h>
#include <MenuField.h>
#include <Message.h>
#include <ScrollView.h>
#include <TabView.h>
#include <TextControl.h>
#include <View.h>

namespace {

std::map<std::string, instantiation_func>&
registry()
{
	static std::map<std::string, instantiation_func> table;
	static std::once_flag builtins;
	// Fills the table on the first call, once even if several threads arrive together; later calls
	// find it complete.
	std::call_once(builtins, [] {
		table["BView"] = BView::Instantiate;
		table["BButton"] = BButton::Instantiate;
		table["BCheckBox"] = BCheckBox::Instantiate;
		table["BTextControl"] = BTextControl::Instantiate;
		table["BTabView"] = BTabView::Instantiate;
		table["BListView"] = BListView::Instantiate;
		table["BScrollView"] = BScrollView::Instantiate;
		table["BMenuField"] = BMenuField::Instantiate;
	});
	return table;
}

}  // namespace

BArchivable::BArchivable()
{
}

BArchivable::~BArchivable()
{
}

status_t
BArchivable::Archive(BMessage*, bool) const
{
	// Subclasses store their own "class".
	return B_OK;
}

BArchivable*
instantiate_object(BMessage* from)
{
	const char* className;
	if (from == nullptr || from->FindString("class", &className) != B_OK)
		return nullptr;
	const auto& table = registry();
	const auto it = table.find(className);
	if (it == table.end())
		return nullptr;
	return it->second(from);
}

bool
validate_instantiation(BMessage* from, const char* className)
{
	if (from == nullptr || className == nullptr)
		return false;
	const char* name;
	// Walks the values until an index is missing. An archive holding "BButton" and then "BView"
	// passes for either name, though instantiate_object() looks up "BButton".
	for (int32 i = 0; from->FindString("class", i, &name) == B_OK; i++) {
		if (strcmp(name, className) == 0)
			return true;
	}
	return false;
}
