/*
 * Reviews a settings file in two steps: a walk over the parsed sections, then checks that need all
 * of them. The walk reports what is wrong with a single key, user or section and collects flags,
 * users and shares in TReview. Only then are shares compared with users and the global flags, so
 * the order of sections in the file does not matter. Problems find their line through pointers
 * into the parsed tree's text, so the tree must live as long as the review. When the file does not
 * load, load_failure gives one reason instead.
 */
#include "settings_review.h"

#include <errno.h>
#include <libgen.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

#include "StoredPassword.h"
#include "StrTok.h"
#include "StringEx.h"
#include "driver_settings.h"
#include "settings_handle.h"
#include "settings_text.h"
#include "settings_words.h"
#include "share_folder.h"
#include "syntax_error.h"

namespace {

const char* const kGlobalKeys[] = {"logfile", "comment", "browsable",
	"writable", "guest_ok"};
const char* const kShareKeys[] = {"path", "user", "writable", "guest_ok"};
const char* const kFlagKeys[] = {"browsable", "writable", "guest_ok"};

std::string
quoted(const std::string& text)
{
	return "\"" + text + "\"";
}

std::string
lower(std::string text)
{
	// The cast matters: tolower is undefined for negative values, which a plain char above 127 can
	// be.
	for (char& c : text)
		c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
	return text;
}

// Edit distance, letter case ignored.
size_t
distance(const std::string& a, const std::string& b)
{
	const std::string x = lower(a);
	const std::string y = lower(b);
	// One row of the edit table is kept and overwritten for each letter of x. The value about to
	// be lost is saved first, as it is the next column's diagonal. "pth" against "path" gives 1,
	// one insertion.
	std::vector<size_t> row(y.size() + 1);
	for (size_t j = 0; j <= y.size(); j++)
		row[j] = j;
	for (size_t i = 1; i <= x.size(); i++) {
		size_t diagonal = row[0];
		row[0] = i;
		for (size_t j = 1; j <= y.size(); j++) {
			const size_t above = row[j];
			row[j] = std::min({row[j] + 1, row[j - 1] + 1,
				diagonal + (x[i - 1] == y[j - 1] ? 0 : 1)});
			diagonal = above;
		}
	}
	return row[y.size()];
}

template <size_t N>
bool
is_one_of(const driver_parameter& key, const char* const (&names)[N])
{
	return std::any_of(std::begin(names), std::end(names),
		[&](const char* name) { return settings_key_is(key, name); });
}

template <size_t N>
std::string
unknown_key_text(const driver_parameter& key, const char* const (&names)[N])
{
	std::string text = "unknown key " + quoted(key.name) + " is ignored";
	const char* nearest = nullptr;
	// Starting at 3 lets only names at most two edits away be suggested: "pth" brings up "path",
	// while "write", three edits from "writable", gets no suggestion. Of equally near names the
	// first in the list wins.
	size_t best = 3;
	for (const char* name : names) {
		const size_t d = distance(key.name, name);
		if (d < best && d < strlen(name)) {
			best = d;
			nearest = name;
		}
	}
	if (nearest != nullptr)
		text += std::string(" (did you mean ") + quoted(nearest) + "?)";
	return text;
}

// What the later checks need of one share. The pointers are borrowed from the parsed tree; only
// the name is a copy.
struct share_record {
	std::string name;
	const char* at = nullptr;  // the section's name
	const char* pathAt = nullptr;  // the path's value
	settings_share_keys keys;
};

// An existing log file must be writable itself. A missing one must be creatable, so its folder is
// tested for writing and searching: for "/var/log/x.log" that is "/var/log", for plain "x.log" it
// is ".".
std::optional<std::string>
log_file_fault(const std::string& path)
{
	struct stat st {};
	if (stat(path.c_str(), &st) == 0) {
		if (S_ISDIR(st.st_mode))
			return std::string("is a folder");
		if (access(path.c_str(), W_OK) != 0)
			return std::string(strerror(errno));
		return std::nullopt;
	}
	if (errno != ENOENT)
		return std::string(strerror(errno));
	// dirname may write into its argument, hence the copy. If the folder is missing as well,
	// access fails and supplies the reason.
	std::string folder = path;
	folder = dirname(folder.data());
	if (access(folder.c_str(), W_OK | X_OK) != 0)
		return std::string(strerror(errno));
	return std::nullopt;
}

// Call Sections first, since Shares and LogFile work on what it collects, and Problems last, since
// it moves the list out. The text is held by reference and must outlive the object.
class TReview {
public:
	TReview(const std::string& text, const char* base)
		: fText(text),
		  fBase(base)
	{
	}

	void Sections(const driver_settings& settings);
	void Shares();
	void LogFile();
	settings_problems Problems() { return std::move(fProblems); }

private:
	int LineOf(const char* word) const;
	void Add(const char* at, const std::string& text, bool unusable = false);
	void Global(const driver_parameter& section);
	void Users(const driver_parameter& section);
	void Share(const driver_parameter& section);
	// Reports a key that is unknown, has no value or holds a flag other
	// than yes or no; true when the key counts.
	template <size_t N>
	bool KnownWithValue(const driver_parameter& key,
		const char* const (&names)[N]);
	void Flag(const driver_parameter& key);
	// Values after the first one, which the server never reads; a secret's
	// values are not shown.
	void ExtraValues(const driver_parameter& key, const std::string& what,
		bool secret = false);
	// Names that shift the fields of the announcement for every listener.
	void Announced(const char* at, const std::string& what,
		const std::string& text);

	const std::string& fText;
	const char* fBase;
	settings_problems fProblems;
	bool fGuestOk = false;
	bool fBrowsable = false;
	std::string fComment;
	const char* fCommentAt = nullptr;
	std::string fLogFile;
	const char* fLogFileAt = nullptr;
	// User name to the place of its first entry with a password. Names are compared exactly,
	// letter case included.
	std::map<std::string, const char*> fUsers;
	std::vector<share_record> fShares;
};

int
TReview::LineOf(const char* word) const
{
	// The distance from fBase serves as an offset into fText, so both must hold the same text. A
	// null pointer or one outside the text gives 0, a problem without a line.
	if (fBase == nullptr || word == nullptr || word < fBase
		|| static_cast<size_t>(word - fBase) > fText.size())
		return 0;
	return line_at(fText, static_cast<size_t>(word - fBase));
}

void
TReview::Add(const char* at, const std::string& text, bool unusable)
{
	fProblems.push_back({LineOf(at), text, unusable});
}

template <size_t N>
bool
TReview::KnownWithValue(const driver_parameter& key,
	const char* const (&names)[N])
{
	if (!is_one_of(key, names)) {
		Add(key.name, unknown_key_text(key, names));
		return false;
	}
	if (key.value_count < 1) {
		Add(key.name,
			"key " + quoted(key.name) + " has no value and is ignored");
		return false;
	}
	// These two only report. The key still counts, with its first value, and both read values[0],
	// so the test for a missing value has to come before.
	Flag(key);
	ExtraValues(key, "key " + quoted(key.name));
	return true;
}

void
TReview::ExtraValues(const driver_parameter& key, const std::string& what,
	bool secret)
{
	if (key.value_count < 2)
		return;
	std::string ignored;
	// Starts at 1 because the first value is the one that counts: for the values "My" and "files"
	// the message says only "My" counts and "files" is ignored. The problem stands at the second
	// value's line.
	for (int32 i = 1; i < key.value_count; i++) {
		if (i > 1)
			ignored += ' ';
		ignored += quoted(key.values[i]);
	}
	const std::string counted = secret ? "only the first counts"
									   : "only " + quoted(key.values[0])
			+ " counts and " + ignored + " is ignored";
	Add(key.values[1],
		what + " has more than one value: " + counted
			+ " (a value with blanks is written in double quotes)");
}

void
TReview::Announced(const char* at, const std::string& what,
	const std::string& text)
{
	// Depends on the final value of fBrowsable, so it must not run before all sections are read.
	// Without a comment the text is empty and this returns before the null position matters.
	if (!fBrowsable || text.find_first_of(",\n") == std::string::npos)
		return;
	std::string shown;
	// A line break is written as \n to keep the report on one line.
	for (const char c : what)
		shown += c == '\n' ? std::string("\\n") : std::string(1, c);
	Add(at,
		shown
			+ " holds a \",\" or a line break: with browsable on, the"
			  " announcement's fields shift for every listener");
}

void
TReview::Flag(const driver_parameter& key)
{
	const char* value = key.values[0];
	// "YES" and "No" pass without a report; "true" or "1" is reported.
	if (is_one_of(key, kFlagKeys) && strcasecmp(value, "yes") != 0
		&& strcasecmp(value, "no") != 0) {
		Add(key.name,
			quoted(std::string(key.name) + " " + value)
				+ " counts as off: a flag is on only for \"yes\"");
	}
}

void
TReview::Global(const driver_parameter& section)
{
	for (int32 i = 0; i < section.parameter_count; i++) {
		const driver_parameter& key = section.parameters[i];
		if (!KnownWithValue(key, kGlobalKeys))
			continue;
		// A repeated key overwrites the earlier value, so the last one holds for the later checks.
		// "writable" is a known key but is not kept, as no check here uses it.
		if (settings_key_is(key, "guest_ok"))
			fGuestOk = settings_flag_is_yes(key.values[0]);
		else if (settings_key_is(key, "browsable"))
			fBrowsable = settings_flag_is_yes(key.values[0]);
		else if (settings_key_is(key, "comment")) {
			fComment = key.values[0];
			fCommentAt = key.values[0];
		} else if (settings_key_is(key, "logfile")) {
			fLogFile = key.values[0];
			fLogFileAt = key.values[0];
		}
	}
}

void
TReview::Users(const driver_parameter& section)
{
	for (int32 i = 0; i < section.parameter_count; i++) {
		const driver_parameter& key = section.parameters[i];
		const std::string name = key.name;
		// Skipped before it is recorded, so a later entry of the same name that has a password is
		// not taken for a duplicate.
		if (key.value_count < 1) {
			Add(key.name,
				"user " + quoted(name) + " has no password and is ignored");
			continue;
		}
		const auto [first, added] = fUsers.emplace(name, key.name);
		if (!added) {
			Add(key.name,
				"user " + quoted(name)
					+ " is named twice (first at"
					  " line "
					+ std::to_string(LineOf(first->second))
					+ "); only the first password counts");
			continue;
		}
		ExtraValues(key, "the password of user " + quoted(name), true);
		if (!is_stored_password(key.values[0])) {
			Add(key.values[0],
				"the password of user " + quoted(name)
					+ " is in plain form; store its hashed form (tamseld"
					  " --hash-password)");
		}
	}
}

void
TReview::Share(const driver_parameter& section)
{
	share_record share;
	share.name = section.name;
	share.at = section.name;
	// Sections compares these names exactly, so only other spellings such as "Global" arrive here
	// as shares.
	for (const char* reserved : {"global", "password"}) {
		if (strcasecmp(section.name, reserved) == 0) {
			Add(section.name,
				"section " + quoted(share.name)
					+ " is read as"
					  " a share: only "
					+ quoted(reserved)
					+ ", written exactly so,"
					  " is that section");
		}
	}
	for (int32 i = 0; i < section.parameter_count; i++) {
		const driver_parameter& key = section.parameters[i];
		if (!KnownWithValue(key, kShareKeys))
			continue;
		settings_take_share_key(key, key.values[0], share.keys);
		if (settings_key_is(key, "path"))
			share.pathAt = key.values[0];
	}
	// Dropped before the search for duplicates, so a section without a path does not claim its
	// name.
	if (share.keys.path == nullptr) {
		Add(section.name,
			"section " + quoted(share.name)
				+ " has no path: it is no share and is passed over");
		return;
	}
	for (const share_record& earlier : fShares) {
		// The later share is not added, so its folder and users go unchecked.
		if (earlier.name == share.name) {
			Add(section.name,
				"share " + quoted(share.name)
					+ " is named twice (first at line "
					+ std::to_string(LineOf(earlier.at))
					+ "); logins reach only the first");
			return;
		}
	}
	fShares.push_back(share);
}

void
TReview::Sections(const driver_settings& settings)
{
	for (int32 i = 0; i < settings.parameter_count; i++) {
		const driver_parameter& section = settings.parameters[i];
		if (strcmp(section.name, "global") == 0)
			Global(section);
		else if (strcmp(section.name, "password") == 0)
			Users(section);
		else
			Share(section);
	}
}

void
TReview::Shares()
{
	Announced(fCommentAt, "the comment " + quoted(fComment), fComment);
	for (const share_record& share : fShares) {
		const std::string about = "share " + quoted(share.name) + ": ";
		Announced(share.at, "the share name " + quoted(share.name), share.name);
		if (const auto fault = share_folder_fault(share.keys.path)) {
			Add(share.pathAt,
				about + "folder " + quoted(share.keys.path) + " " + *fault
					+ "; every request will be refused",
				true);
		}

		const bool shareGuests = settings_flag_is_yes(share.keys.guest_ok);
		if (shareGuests && !fGuestOk) {
			Add(share.at,
				about
					+ "guest_ok is yes, but the global guest_ok"
					  " is not on: guests are refused there");
		}

		// Counts listed users that have a password entry. With "ann, bob" and an entry for ann
		// alone, known ends at 1: bob is reported, but the share stays usable.
		int known = 0;
		const TStrTok names(share.keys.user, ",", STRTOK_KEEP_EMPTY);
		for (int32 i = 0; i < names.CountItems(); i++) {
			TStringEx name(names.Token(i));
			name.Trim();
			if (fUsers.count(name.String()) > 0)
				known++;
			else if (!name.IsEmpty()) {
				Add(share.at,
					about + "user " + quoted(name.String())
						+ " has no entry in the password section");
			}
		}
		// If bob has no entry and guest_ok is yes here but off globally, three problems result:
		// guests refused, bob unknown, and this one, which alone of them is unusable.
		if (known == 0 && !(shareGuests && fGuestOk)) {
			Add(share.at,
				about
					+ "nobody can log in (no listed user has a"
					  " password entry, and guests are not let in)",
				true);
		}
	}
}

void
TReview::LogFile()
{
	if (fLogFile.empty())
		return;
	if (const auto fault = log_file_fault(fLogFile)) {
		Add(fLogFileAt,
			"log file " + quoted(fLogFile)
				+ " cannot be opened"
				  " for writing ("
				+ *fault + "); the server runs without a log");
	}
}

}  // namespace

settings_problems
load_failure(const std::string& path)
{
	std::string text;
	std::string why;
	if (!read_settings_text(path, &text, &why))
		return {{0, why, true}};
	if (auto fault = find_syntax_error(text))
		return {*fault};
	// Reached when the text can be read and shows no syntax fault, so no line can be given.
	return {{0, "cannot be read as settings", true}};
}

settings_problems
review_settings(const std::string& path)
{
	std::string text;
	std::string why;
	const TSettingsHandle tree(path.c_str());
	const driver_settings* settings = get_driver_settings(tree.handle);
	if (settings == nullptr || !read_settings_text(path, &text, &why))
		return load_failure(path);

	TReview review(text, get_driver_settings_text(tree.handle));
	review.Sections(*settings);
	review.Shares();
	review.LogFile();
	settings_problems problems = review.Problems();
	std::stable_sort(problems.begin(), problems.end(),
		[](const settings_problem& a, const settings_problem& b) {
			return a.line < b.line;
		});
	return problems;
}
