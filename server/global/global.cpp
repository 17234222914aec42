/*
 * Loading turns a settings file into user and share entries on the heap, which the configuration
 * owns through two lists of bare pointers. The file is read into a model, the model is copied into
 * a temporary holder, and the holder's entries move into the lists only when nothing has failed.
 * Lookups scan a list from the front and hand out pointers into it, which stay valid until the
 * entries are unloaded.
 */
#include "global.h"

#include "driver_settings.h"
#include "settings_handle.h"
#include "settings_model.h"

#include <new>

TConfig config;

namespace {

const char* const kLoadFailed = TAMSEL_CONFIG_LOAD_FAILED;

// The first entry of the list with that name (names match exactly).
template <class Entry>
Entry*
find_named(const BList& list, const char* name)
{
	// A null name matches nothing. Among duplicates the earliest entry wins, so the order in the
	// list matters.
	if (name == nullptr)
		return nullptr;
	for (int32 i = 0; i < list.CountItems(); i++) {
		Entry* const entry = static_cast<Entry*>(list.ItemAt(i));
		if (entry->name == name)
			return entry;
	}
	return nullptr;
}

// Entries made from the model read; released unless a TConfig takes them.
struct TEntries {
	TEntries() = default;
	TEntries(const TEntries&) = delete;
	TEntries& operator=(const TEntries&) = delete;
	~TEntries()
	{
		for (int32 i = 0; i < users.CountItems(); i++)
			delete static_cast<user_entry*>(users.ItemAt(i));
		for (int32 i = 0; i < shares.CountItems(); i++)
			delete static_cast<share_entry*>(shares.ItemAt(i));
	}

	template <class Entry>
	static void Add(BList& list, Entry* entry)
	{
		// The list signals failure by its return value. The entry has no owner at that point, so
		// it is deleted before the exception leaves.
		if (!list.AddItem(entry)) {
			delete entry;
			throw std::bad_alloc();
		}
	}

	void Take(const TSettingsContent& model)
	{
		for (const TUserRecord& record : model.users) {
			user_entry* const user = new user_entry;
			// Added before its fields are filled: should copying a string throw, the holder's
			// destructor still finds the entry and releases it.
			Add(users, user);
			user->name.SetTo(record.name.c_str());
			user->password.SetTo(record.password.c_str());
		}
		for (const TShareRecord& record : model.shares) {
			share_entry* const share = new share_entry;
			Add(shares, share);
			share->name.SetTo(record.name.c_str());
			share->path.SetTo(record.path.c_str());
			share->user.SetTo(record.users.c_str());
			share->writable = record.writable;
			share->guest_ok = record.guest;
		}
	}

	BList users;
	BList shares;
};

}  // namespace

TConfig::TConfig()
	: status(-1),
	  browsable(false),
	  writable(false),
	  guest_ok(false)
{
}

TConfig::~TConfig()
{
	Unload();
}

int32
TConfig::Load(const char* path)
{
	const TSettingsHandle handle(path);
	const driver_settings* const settings = get_driver_settings(handle.handle);
	if (settings == nullptr) {
		message.SetTo(kLoadFailed);
		return -1;
	}

	try {
		// The global keys the file leaves out keep their values.
		TSettingsContent model;
		model.logfile = logfile.String();
		model.comment = comment.String();
		model.browsable = browsable;
		model.writable = writable;
		model.guest_ok = guest_ok;
		read_settings(*settings, model);
		TEntries entries;
		entries.Take(model);
		BString newLogfile(model.logfile.c_str());
		BString newComment(model.comment.c_str());

		// The lists first, since only they can fail; a half-taken list is
		// given back so that its entries have exactly one owner.
		const int32 usersBefore = users.CountItems();
		if (!users.AddList(&entries.users))
			throw std::bad_alloc();
		if (!shares.AddList(&entries.shares)) {
			// Takes out just the users appended above: with 2 before and 3 new ones, indexes 2 to
			// 4 go. The holder still owns those and deletes them while the exception unwinds.
			if (entries.users.CountItems() > 0)
				users.RemoveItems(usersBefore, entries.users.CountItems());
			throw std::bad_alloc();
		}
		// The entries now belong to the configuration. Emptying the holder's lists keeps its
		// destructor from deleting them a second time.
		entries.users.MakeEmpty();
		entries.shares.MakeEmpty();

		logfile.Adopt(newLogfile);
		comment.Adopt(newComment);
		browsable = model.browsable;
		writable = model.writable;
		guest_ok = model.guest_ok;
	} catch (const std::bad_alloc&) {
		message.SetTo(kLoadFailed);
		return -1;
	}

	status = 0;
	message.SetTo("");
	return 0;
}

// Entries are deleted before the lists forget their pointers. The emptied lists let the destructor
// call this again after an explicit call. The global options keep their values.
void
TConfig::Unload()
{
	for (int32 i = 0; i < users.CountItems(); i++)
		delete static_cast<user_entry*>(users.ItemAt(i));
	for (int32 i = 0; i < shares.CountItems(); i++)
		delete static_cast<share_entry*>(shares.ItemAt(i));
	users.MakeEmpty();
	shares.MakeEmpty();
	status = -1;
}

void
TConfig::ShareNames(BString* out) const
{
	if (out == nullptr)
		return;
	for (int32 i = 0; i < shares.CountItems(); i++) {
		const share_entry* const share = static_cast<const share_entry*>(
			shares.ItemAt(i));
		// The separator depends on what out already holds: "a" with shares b and c becomes
		// "a,b,c".
		if (!out->IsEmpty())
			out->Append(",");
		out->Append(share->name);
	}
}

share_entry*
TConfig::FindShare(const char* name) const
{
	return find_named<share_entry>(shares, name);
}

user_entry*
TConfig::FindUser(const char* name) const
{
	return find_named<user_entry>(users, name);
}
