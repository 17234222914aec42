// libFuzzer target for the add-on's side of the wire: the input is what the
// server sends, one stream per connection the add-on opens, the streams
// separated by kNextConnection. The add-on is mounted, lists the root, looks
// up what it finds there and lists or reads it, then unmounts, all through
// its real operation table and the host's kernel services; only the network
// is a stand-in, which hands out its stream in pieces and checks every
// request frame the add-on sends.
#include <kernel_host.h>
#include <kernel_log.h>
#include <kernel_volume.h>
#include <module_registry.h>

#include <WireByteOrder.h>
#include <WireConstants.h>

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The incoming bytes are a view into the fuzzer's input, not a copy, so an endpoint is usable only
// during the run that opened it.
struct bone_endpoint {
	std::string_view incoming;
	bool closed = false;
};

namespace {

constexpr std::string_view kNextConnection = "\nNEXTCONN\n";
// Receives return at most this much, so that frames arrive in pieces.
constexpr size_t kPiece = 4093;
// Caps the names kept from one listing, and with it the work a long listing can cause.
constexpr size_t kMostNames = 6;

// Streams in the order in which connections take them; sOpened is the index of the next. Both are
// reset for each input.
std::vector<std::string_view> sStreams;
size_t sOpened = 0;

// Aborting makes libFuzzer record the input as a crash, and unlike assert it does not depend on
// the build mode.
void
check(bool condition)
{
	if (!condition)
		abort();
}

status_t
endpoint_open(bone_endpoint** handle, int32, int32, int32)
{
	bone_endpoint* const endpoint = new bone_endpoint;
	// An endpoint opened after the streams have run out keeps an empty view, which its first
	// receive reports as the end of the stream.
	if (sOpened < sStreams.size())
		endpoint->incoming = sStreams[sOpened];
	sOpened++;
	*handle = endpoint;
	return B_OK;
}

status_t
endpoint_close(bone_endpoint* handle)
{
	// Closing twice aborts. The object stays allocated, because free follows as a separate call
	// and checks that close came before it.
	check(!handle->closed);
	handle->closed = true;
	return B_OK;
}

status_t
endpoint_free(bone_endpoint* handle)
{
	check(handle->closed);
	delete handle;
	return B_OK;
}

// Data or the end of the stream is always there.
int32
endpoint_readable(bone_endpoint* handle)
{
	check(!handle->closed);
	return 1;
}

int32
endpoint_wait_readable(bone_endpoint* handle, bigtime_t)
{
	return endpoint_readable(handle);
}

status_t
endpoint_connect(bone_endpoint* handle, const bone_sockaddr_in*, int32 length)
{
	check(!handle->closed && length == BONE_SOCKADDR_SIZE);
	return B_OK;
}

ssize_t
endpoint_recv(bone_endpoint* handle, void* buffer, size_t length, int32)
{
	check(!handle->closed);
	// The smallest of the caller's buffer, the bytes left and kPiece decides. With 10000 bytes
	// left and a large buffer, the receives return 4093, 4093, 1814 and then 0.
	size_t count = std::min(length, handle->incoming.size());
	count = std::min(count, kPiece);
	// An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
	if (count > 0)
		memcpy(buffer, handle->incoming.data(), count);
	handle->incoming.remove_prefix(count);
	return static_cast<ssize_t>(count);
}

// Every send is one or more whole, well-formed request frames.
ssize_t
endpoint_send(bone_endpoint* handle, const void* buffer, size_t length, int32)
{
	check(!handle->closed);
	const uint8* frame = static_cast<const uint8*>(buffer);
	size_t left = length;
	check(left > 0);
	while (left > 0) {
		check(left >= kFrameHeaderSize);
		const size_t payload = get_le32(frame + 4);
		// The subtraction cannot wrap, because the check above made sure that a whole header is
		// left.
		check(payload <= kMaxPayload && payload <= left - kFrameHeaderSize);
		check(frame[0] == kRequestMagic);
		check(frame[8] == kCompressionNone);
		frame += kFrameHeaderSize + payload;
		left -= kFrameHeaderSize + payload;
	}
	return static_cast<ssize_t>(length);
}

status_t
endpoint_setsockopt(bone_endpoint* handle, int32, int32, const void*, int32)
{
	check(!handle->closed);
	return B_OK;
}

status_t
endpoint_request_notification(bone_endpoint*, int32, int32,
	bone_notification_hook, int32, void*)
{
	// The hook is not kept and so never fires; readable reports data on every call, so there is
	// nothing to notify about.
	return B_OK;
}

status_t
endpoint_cancel_notification(bone_endpoint*, int32, void*)
{
	return B_OK;
}

bone_endpoint_module_info sModule = {
	.info = {BONE_ENDPOINT_MODULE_NAME, 0, nullptr},
	.open = endpoint_open,
	.close = endpoint_close,
	.free = endpoint_free,
	.readable = endpoint_readable,
	.wait_readable = endpoint_wait_readable,
	.connect = endpoint_connect,
	.recv = endpoint_recv,
	.send = endpoint_send,
	.setsockopt = endpoint_setsockopt,
	.request_notification = endpoint_request_notification,
	.cancel_notification = endpoint_cancel_notification,
};

// "A\nNEXTCONN\nB" gives the streams "A" and "B". Input without a separator is one stream, and
// empty input is one empty stream.
void
split_streams(std::string_view input)
{
	sStreams.clear();
	sOpened = 0;
	for (;;) {
		const size_t end = input.find(kNextConnection);
		sStreams.push_back(input.substr(0, end));
		if (end == std::string_view::npos)
			return;
		input.remove_prefix(end + kNextConnection.size());
	}
}

std::vector<uint8>
mount_block()
{
	std::vector<uint8> block(108, 0);
	block[1] = BONE_AF_INET;
	const uint8 address[6] = {0x13, 0x7d, 127, 0, 0, 1};  // port 4989
	memcpy(block.data() + 2, address, sizeof(address));
	// Short: a read whose connections keep failing is tried again until
	// its deadline.
	put_le64(block.data() + 32, 50000);
	const char id[] = "user@secret@share";
	memcpy(block.data() + 40, id, sizeof(id));
	return block;
}

// Drives one mounted volume through its operation table. It keeps a reference to the volume, so it
// must not be used once that is unmounted.
class TSession {
public:
	explicit TSession(fshost::TKernelVolume& volume)
		: fVolume(volume),
		  fOps(*volume.Ops()),
		  fNs(volume.Volume())
	{
	}

	// The names the cursor hands out, each checked against its record.
	std::vector<std::string> List(void* dir)
	{
		std::vector<std::string> names;
		void* cookie = nullptr;
		if (fOps.opendir(fNs, dir, &cookie) != B_OK)
			return names;
		alignas(8) char buffer[BE_DIRENT_NAME_OFFSET + 300];
		be_dirent* const entry = reinterpret_cast<be_dirent*>(buffer);
		// The second pass runs after rewinddir and checks the records again from the start; names
		// are gathered in the first pass only.
		for (int pass = 0; pass < 2; pass++) {
			// Bounds the pass, since the server's bytes decide how many entries there are.
			for (int guard = 0; guard < 20000; guard++) {
				int32 count = -1;
				// The filler is not zero, so a name that was left unterminated cannot pass by
				// luck.
				memset(buffer, 0x55, sizeof(buffer));
				if (fOps.readdir(fNs, dir, cookie, &count, entry,
						sizeof(buffer))
						!= B_OK
					|| count == 0)
					break;
				check(count == 1);
				check(entry->d_reclen <= sizeof(buffer));
				// The record length covers the fixed part, the name and its terminator: for "abc"
				// it is the offset plus 4, which gives 3.
				const size_t nameLength = entry->d_reclen
					- BE_DIRENT_NAME_OFFSET - 1;
				check(buffer[BE_DIRENT_NAME_OFFSET + nameLength] == '\0');
				if (pass == 0 && names.size() < kMostNames)
					names.emplace_back(buffer + BE_DIRENT_NAME_OFFSET);
			}
			check(fOps.rewinddir(fNs, dir, cookie) == B_OK);
		}
		check(fOps.closedir(fNs, dir, cookie) == B_OK);
		check(fOps.free_dircookie(fNs, dir, cookie) == B_OK);
		return names;
	}

	void Read(void* node)
	{
		static uint8 buffer[150000];
		void* cookie = nullptr;
		if (fOps.open(fNs, node, O_RDONLY, &cookie) != B_OK)
			return;
		const struct {
			int64 position;
			size_t length;
		} reads[] = {{0, sizeof(buffer)}, {70000, 4096}, {0, 0}};
		for (const auto& read : reads) {
			size_t length = read.length;
			// A failed read that still delivered bytes lets the next one go ahead; a failure with
			// nothing delivered ends the series.
			if (fOps.read(fNs, node, cookie, read.position, buffer, &length)
					!= B_OK
				&& length == 0)
				break;
			check(length <= read.length);
		}
		fOps.close(fNs, node, cookie);
		check(fOps.free_cookie(fNs, node, cookie) == B_OK);
	}

	// A successful walk leaves a reference on the node, which the put_vnode at the end gives back.
	// Only depth 0 lists a directory, and it follows just the first name in it, so the recursion
	// ends at depth 1.
	void Visit(void* dir, const std::string& name, int depth)
	{
		vnode_id id = 0;
		if (fOps.walk(fNs, dir, name.c_str(), nullptr, &id) != B_OK)
			return;
		void* const node = fVolume.Nodes().Find(id);
		check(node != nullptr);
		be_stat st;
		memset(&st, 0, sizeof(st));
		check(fOps.rstat(fNs, node, &st) == B_OK);
		if ((st.st_mode & BE_S_IFMT) == BE_S_IFDIR && depth == 0) {
			const std::vector<std::string> names = List(node);
			if (!names.empty())
				Visit(node, names.front(), depth + 1);
			// A node met again under another name takes that one, so its
			// parent need not be dir.
			vnode_id parent = 0;
			// The walk to the parent takes a reference of its own, which is given back at once.
			if (fOps.walk(fNs, node, "..", nullptr, &parent) == B_OK)
				check(put_vnode(fVolume.Id(), parent) == 0);
		} else if ((st.st_mode & BE_S_IFMT) == BE_S_IFREG) {
			Read(node);
		}
		check(put_vnode(fVolume.Id(), id) == 0);
	}

private:
	fshost::TKernelVolume& fVolume;
	const vnode_ops& fOps;
	void* fNs;
};

}  // namespace

extern "C" int
LLVMFuzzerInitialize(int*, char***)
{
	// Runs once per process: the log is silenced and the network module stays registered for the
	// inputs that follow.
	fshost::set_kernel_log_handler([](std::string_view) {});
	check(fshost::register_module(&sModule.info) == B_OK);
	return 0;
}

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	split_streams(std::string_view(reinterpret_cast<const char*>(data), size));
	const std::vector<uint8> block = mount_block();
	std::unique_ptr<fshost::TKernelVolume> volume;
	// A refused mount is a normal outcome for arbitrary input; the run then goes straight to the
	// reference check at the end.
	if (fshost::TKernelVolume::Mount(&fs_entry, block.data(), block.size(),
			&volume)
		== B_OK) {
		TSession session(*volume);
		void* const root = volume->Nodes().Find(volume->Root());
		for (const std::string& name : session.List(root))
			session.Visit(root, name, 0);
		be_fs_info info;
		memset(&info, 0, sizeof(info));
		check(fs_entry.rfsstat(volume->Volume(), &info) == B_OK);
		// The volume name must be terminated within its array.
		check(memchr(info.volume_name, '\0', sizeof(info.volume_name))
			!= nullptr);
		check(volume->Unmount() == B_OK);
	}
	// Holds after an unmount and after a failed mount alike: neither may leave the network module
	// in use.
	check(fshost::count_module_references(BONE_ENDPOINT_MODULE_NAME) == 0);
	return 0;
}
