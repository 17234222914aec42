// Everything of the wire protocol in one include.
#ifndef TAMSEL_PROTOCOL_PROTOCOL_H
#define TAMSEL_PROTOCOL_PROTOCOL_H

#include "WireConstants.h"
#include "WireByteOrder.h"
#include "WireText.h"
#include "FrameHeader.h"
#include "Frame.h"
#include "ReplyFrame.h"
#include "PayloadDecompression.h"
#include "PayloadCompression.h"
#include "LoginText.h"
#include "FileRecords.h"
#include "DirEntryRecord.h"

#endif
