#include "dircache.h"

#include <stdlib.h>
#include <string.h>

namespace {

char* copy_counted(const char* text, size_t length)
{
	const size_t used = text != nullptr ? strnlen(text, length) : 0;
	char* copy = static_cast<char*>(malloc(used + 1));
	if (copy == nullptr)
		return nullptr;
	if (used > 0)
		memcpy(copy, text, used);
	copy[used] = '\0';
	return copy;
}

void release_entries(c_entry* first)
{
	while (first != nullptr) {
		c_entry* const next = first->next;
		free(first->name);
		free(first);
		first = next;
	}
}

}	// namespace

c_dir* c_add_dir(c_dir** head, const char* path, vnode_id vnid)
{
	char* const copy = copy_counted(path, path != nullptr ? strlen(path) : 0);
	if (copy == nullptr)
		return nullptr;

	c_dir* dir = c_find_dir(*head, vnid);
	if (dir != nullptr) {
		free(dir->path);
		dir->path = copy;
		return dir;
	}

	dir = static_cast<c_dir*>(calloc(1, sizeof(c_dir)));
	if (dir == nullptr) {
		free(copy);
		return nullptr;
	}
	dir->path = copy;
	dir->vnid = vnid;
	dir->next = *head;
	if (*head != nullptr)
		(*head)->prev = dir;
	*head = dir;
	return dir;
}

c_dir* c_find_dir(c_dir* head, vnode_id vnid)
{
	for (c_dir* dir = head; dir != nullptr; dir = dir->next) {
		if (dir->vnid == vnid)
			return dir;
	}
	return nullptr;
}

void c_remove_dir(c_dir** head, vnode_id vnid)
{
	c_dir* const dir = c_find_dir(*head, vnid);
	if (dir == nullptr)
		return;

	release_entries(dir->entries);
	if (dir->prev != nullptr)
		dir->prev->next = dir->next;
	else
		*head = dir->next;
	if (dir->next != nullptr)
		dir->next->prev = dir->prev;
	free(dir->path);
	free(dir);
}

void c_make_empty_dir(c_dir* first)
{
	while (first != nullptr) {
		c_dir* const next = first->next;
		release_entries(first->entries);
		free(first->path);
		free(first);
		first = next;
	}
}

c_entry* c_add_entry(c_dir* dir, const char* name, uint16 length,
	const be_stat* st)
{
	char* const copy = copy_counted(name, length);
	if (copy == nullptr)
		return nullptr;

	c_entry* entry = c_find_entry_vnid(dir, st->st_ino);
	if (entry == nullptr) {
		entry = static_cast<c_entry*>(calloc(1, sizeof(c_entry)));
		if (entry == nullptr) {
			free(copy);
			return nullptr;
		}
		entry->next = dir->entries;
		if (dir->entries != nullptr)
			dir->entries->prev = entry;
		dir->entries = entry;
	}
	free(entry->name);
	entry->name = copy;
	entry->st = *st;
	return entry;
}

c_entry* c_find_entry_vnid(c_dir* dir, vnode_id vnid)
{
	for (c_entry* entry = dir->entries; entry != nullptr; entry = entry->next) {
		if (entry->st.st_ino == vnid)
			return entry;
	}
	return nullptr;
}

c_entry* c_find_entry_name(c_dir* dir, const char* name)
{
	for (c_entry* entry = dir->entries; entry != nullptr; entry = entry->next) {
		if (strcmp(entry->name, name) == 0)
			return entry;
	}
	return nullptr;
}

void c_remove_entry(c_dir* dir, vnode_id vnid)
{
	c_entry* const entry = c_find_entry_vnid(dir, vnid);
	if (entry == nullptr)
		return;

	if (entry->prev != nullptr)
		entry->prev->next = entry->next;
	else
		dir->entries = entry->next;
	if (entry->next != nullptr)
		entry->next->prev = entry->prev;
	free(entry->name);
	free(entry);
}

void c_make_empty_entry(c_dir* dir)
{
	release_entries(dir->entries);
	dir->entries = nullptr;
}
