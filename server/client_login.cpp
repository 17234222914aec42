// The login: greeting, one login request, and the decision whether this
// connection may use the share it names.
#include "client.h"

#include <string>
#include <string_view>

#include "LoginText.h"
#include "StoredPassword.h"
#include "StrTok.h"
#include "StringEx.h"
#include "WireText.h"
#include "audit.h"
#include "log.h"
#include "login_cache.h"
#include "password_checks.h"
#include "status_text.h"

namespace {

// Checking a stored form costs tens of milliseconds by design; a repeated
// login with the right password is answered from the cache. A wrong
// password always pays the full check.
check_result
password_matches(const user_entry& user, std::string_view offered)
{
	const std::string_view stored(user.password.String(),
		user.password.Length());
	const std::string_view name(user.name.String(), user.name.Length());
	// The cache is asked, and below filled, for stored forms alone; any other password goes
	// straight to the bounded check.
	if (is_stored_password(stored) && login_cache_has(name, offered))
		return check_result::match;
	const check_result result = bounded_check_password(stored, offered);
	if (result == check_result::match && is_stored_password(stored))
		login_cache_add(name, offered);
	return result;
}

bool
user_allowed(const char* user, const share_entry& share)
{
	// The share's users are a comma-separated list, and blanks around a name are trimmed: "anna,
	// ben" admits "ben". The comparison is with the whole name, so "be" is not admitted.
	const TStrTok names(share.user.String(), ",", STRTOK_KEEP_EMPTY);
	for (int32 i = 0; i < names.CountItems(); i++) {
		TStringEx name(names.Token(i));
		name.Trim();
		if (name == user)
			return true;
	}
	return false;
}

}  // namespace

// The password is checked before the share's user list, so user_not_allowed is reported only after
// a password match. The share must not be null; login_auth() has looked it up by then.
std::optional<login_refusal>
TClient::check_user(const char* user, const char* password,
	const share_entry* share) const
{
	const user_entry* entry = fConfig->FindUser(user);
	// An unknown name also goes through a password check instead of being refused at once, and
	// both failures give the same refusal.
	const check_result result = entry != nullptr
		? password_matches(*entry, password)
		: check_unknown_user_password(password);
	// A full queue refuses the login even if the password is right; the log line is what tells it
	// apart from a wrong password.
	if (result == check_result::queue_full)
		LOG.Line("Password check queue full.");
	if (result != check_result::match)
		return login_refusal::bad_user_or_password;
	if (!user_allowed(user, *share))
		return login_refusal::user_not_allowed;
	return std::nullopt;
}

// Sends nothing to the peer: run() answers a false result with kReplyLoginRefused, so the reason
// stays in the audit trail.
bool
TClient::refuse_login(const char* user, const char* share,
	login_refusal reason) const
{
	audit(audit_refused_line(fPeerText, user, share, reason));
	return false;
}

bool
TClient::login_auth()
{
	LOG.Line("login");
	send_reply(kReplyOk, 0, kGreetingLength, 0, kGreeting);

	unsigned char command = 0;
	unsigned long length = 0;
	void* data = nullptr;
	const status_t result = get_command(&command, &length, &data);
	if (result != B_OK) {
		LOG.Line("get_command error in login_auth(). (", status_text(result),
			")");
		return refuse_login(nullptr, nullptr,
			result == B_IO_ERROR ? login_refusal::no_request
								 : login_refusal::malformed);
	}

	const std::string text(wire_text(data, length));
	const std::string withoutPassword = login_text_without_password(text);
	// The length, like the text, leaves the password out: a password's
	// length is part of the secret.
	const unsigned long passwordLength = text.size() - withoutPassword.size();
	LOG.Line("Command received.", " command = ", static_cast<unsigned>(command),
		" data_length = ", length - passwordLength,
		" login_id = ", withoutPassword);

	if (command != kCommandLogin) {
		LOG.Line("Invalid command. command = ", static_cast<unsigned>(command));
		return refuse_login(nullptr, nullptr, login_refusal::malformed);
	}

	const TStrTok parts(text.c_str(), "@", STRTOK_KEEP_EMPTY);
	if (parts.CountItems() != 3) {
		LOG.Line("Invalid username. (", withoutPassword, ")");
		return refuse_login(nullptr, nullptr, login_refusal::malformed);
	}
	const char* user = parts.Token(0);
	const char* password = parts.Token(1);
	const char* shareName = parts.Token(2);
	// Too late for this password, but it is never admitted: whoever set it
	// up learns at once that the plain port takes guests only.
	if (fTransport.passwords_refused && password[0] != '\0')
		return refuse_login(user, shareName, login_refusal::password_in_clear);

	const share_entry* share = fConfig->FindShare(shareName);
	if (share == nullptr) {
		LOG.Line("Share name not found. (", shareName, ")");
		return refuse_login(user, shareName, login_refusal::unknown_share);
	}

	const bool guest = share->guest_ok && fConfig->guest_ok;
	if (guest) {
		LOG.Line("Guest logged in.");
	} else {
		LOG.Line("Checking username and password.");
		if (const auto refusal = check_user(user, password, share))
			return refuse_login(user, shareName, *refusal);
	}

	fShareFolder = share->path;
	LOG.Line("Welcome!");
	audit(audit_accepted_line(fPeerText, guest ? nullptr : user, shareName));
	return true;
}
