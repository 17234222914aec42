// Status codes of the add-on as the errno values FUSE hands to programs, and
// its stat record as Linux's.
#ifndef TAMSEL_FSHOST_STATUS_ERRNO_H
#define TAMSEL_FSHOST_STATUS_ERRNO_H

#include "kernel_host.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

namespace fshost {

int status_to_errno(status_t status);

void convert_stat(const be_stat& from, vnode_id id, struct stat* to);
void convert_fs_info(const be_fs_info& from, struct statvfs* to);

}  // namespace fshost

#endif
