#include "global.h"

#include "driver_settings.h"
#include "settings_handle.h"
#include "settings_words.h"

#include <cstring>
#include <new>

TConfig config;

namespace {

const char* const kLoadFailed = TAMSEL_CONFIG_LOAD_FAILED;

// The first entry of the list with that name (names match exactly).
template <class Entry>
Entry*
find_named(const BList& list, const char* name)
{
	if (name == nullptr)
		return nullptr;
	for (int32 i = 0; i < list.CountItems(); i++) {
		Entry* const entry = static_cast<Entry*>(list.ItemAt(i));
		if (entry->name == name)
			return entry;
	}
	return nullptr;
}

// What one load finds; taken over by the TConfig only when the load succeeds.
struct LoadedModel {
	LoadedModel() = default;
	LoadedModel(const LoadedModel&) = delete;
	LoadedModel& operator=(const LoadedModel&) = delete;
	~LoadedModel()
	{
		for (int32 i = 0; i < users.CountItems(); i++)
			delete static_cast<user_entry*>(users.ItemAt(i));
		for (int32 i = 0; i < shares.CountItems(); i++)
			delete static_cast<share_entry*>(shares.ItemAt(i));
	}

	BString logfile;
	BString comment;
	bool browsable = false;
	bool writable = false;
	bool guest_ok = false;
	bool globalSeen[5] = {};
	BList users;
	BList shares;
};

enum GlobalKey {
	kLogfile,
	kComment,
	kBrowsable,
	kWritable,
	kGuestOk
};

void
read_global(const driver_parameter& section, LoadedModel& model)
{
	for (int32 i = 0; i < section.parameter_count; i++) {
		const driver_parameter& key = section.parameters[i];
		if (key.value_count < 1)
			continue;
		const char* const value = key.values[0];
		if (settings_key_is(key, "logfile")) {
			model.logfile.SetTo(value);
			model.globalSeen[kLogfile] = true;
		} else if (settings_key_is(key, "comment")) {
			model.comment.SetTo(value);
			model.globalSeen[kComment] = true;
		} else if (settings_key_is(key, "browsable")) {
			model.browsable = settings_flag_is_yes(value);
			model.globalSeen[kBrowsable] = true;
		} else if (settings_key_is(key, "writable")) {
			model.writable = settings_flag_is_yes(value);
			model.globalSeen[kWritable] = true;
		} else if (settings_key_is(key, "guest_ok")) {
			model.guest_ok = settings_flag_is_yes(value);
			model.globalSeen[kGuestOk] = true;
		}
	}
}

void
read_users(const driver_parameter& section, LoadedModel& model)
{
	for (int32 i = 0; i < section.parameter_count; i++) {
		const driver_parameter& key = section.parameters[i];
		if (key.value_count < 1)
			continue;
		user_entry* const user = new user_entry;
		user->name.SetTo(key.name);
		user->password.SetTo(key.values[0]);
		if (!model.users.AddItem(user)) {
			delete user;
			throw std::bad_alloc();
		}
	}
}

void
read_share(const driver_parameter& section, LoadedModel& model)
{
	settings_share_keys keys;
	for (int32 i = 0; i < section.parameter_count; i++) {
		const driver_parameter& key = section.parameters[i];
		if (key.value_count < 1)
			continue;
		settings_take_share_key(key, key.values[0], keys);
	}
	if (keys.path == nullptr)
		return;

	share_entry* const share = new share_entry;
	share->name.SetTo(section.name);
	share->path.SetTo(keys.path);
	share->user.SetTo(keys.user);
	share->writable = settings_flag_is_yes(keys.writable);
	share->guest_ok = settings_flag_is_yes(keys.guest_ok);
	if (!model.shares.AddItem(share)) {
		delete share;
		throw std::bad_alloc();
	}
}

void
read_sections(const driver_settings& settings, LoadedModel& model)
{
	for (int32 i = 0; i < settings.parameter_count; i++) {
		const driver_parameter& section = settings.parameters[i];
		if (strcmp(section.name, "global") == 0)
			read_global(section, model);
		else if (strcmp(section.name, "password") == 0)
			read_users(section, model);
		else
			read_share(section, model);
	}
}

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
		LoadedModel model;
		read_sections(*settings, model);

		// The lists first, since only they can fail; a half-taken model is
		// given back so that its entries have exactly one owner.
		const int32 usersBefore = users.CountItems();
		if (!users.AddList(&model.users))
			throw std::bad_alloc();
		if (!shares.AddList(&model.shares)) {
			if (model.users.CountItems() > 0)
				users.RemoveItems(usersBefore, model.users.CountItems());
			throw std::bad_alloc();
		}
		model.users.MakeEmpty();
		model.shares.MakeEmpty();

		if (model.globalSeen[kLogfile])
			logfile.Adopt(model.logfile);
		if (model.globalSeen[kComment])
			comment.Adopt(model.comment);
		if (model.globalSeen[kBrowsable])
			browsable = model.browsable;
		if (model.globalSeen[kWritable])
			writable = model.writable;
		if (model.globalSeen[kGuestOk])
			guest_ok = model.guest_ok;
	} catch (const std::bad_alloc&) {
		message.SetTo(kLoadFailed);
		return -1;
	}

	status = 0;
	message.SetTo("");
	return 0;
}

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
