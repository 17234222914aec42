#include "password_checks.h"

#include <unistd.h>

#include <algorithm>
#include <semaphore>

#include "StoredPassword.h"

namespace {

// Made with the same function and limits as every stored form that
// tamseld --hash-password writes, for a random password nobody knows.
constexpr std::string_view kUnknownUserForm =
	"$argon2id$v=19$m=65536,t=2,p=1$xNJnueOdZKdUBk8YypIgxw"
	"$YWg6VBAciIPllwWs1yPCts7RimCiFT/1d0besVsvhZA";

constexpr std::ptrdiff_t kMaxSlots = 1024;

std::counting_semaphore<kMaxSlots>&
slots()
{
	static std::counting_semaphore<kMaxSlots> instance(
		std::clamp<std::ptrdiff_t>(sysconf(_SC_NPROCESSORS_ONLN), 1,
			kMaxSlots));
	return instance;
}

class TSlot {
public:
	TSlot() { slots().acquire(); }
	~TSlot() { slots().release(); }
	TSlot(const TSlot&) = delete;
	TSlot& operator=(const TSlot&) = delete;
};

}	// namespace

bool
bounded_check_password(std::string_view stored, std::string_view offered)
{
	if (!is_stored_password(stored))
		return check_password(stored, offered);
	const TSlot slot;
	return check_password(stored, offered);
}

void
check_unknown_user_password(std::string_view offered)
{
	bounded_check_password(kUnknownUserForm, offered);
}
