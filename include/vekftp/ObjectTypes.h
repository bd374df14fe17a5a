// The engine's own objects that cross its interfaces as plain pointers, with no reference counting.
//
// They are declared here only by name, so that a host that merely passes them on (an FTP client
// as the peer of a server-to-server transfer, the last reply) needs nothing more. A host that reads
// or builds them includes their own headers from the same source tree and links the same core
// library; the class layouts are then the engine's own:
//   TIdFTP           client/IdFTP.h
//   TIdReplyFTP      client/IdReplyFTP.h
//   TIdFTPListItems  listing/IdFTPList.h
//   TCatchItems      engine/UCatch.h
//   TCollection      engine/UTransItems.h   (the host's transfer queue of TTransItem)
#pragma once

namespace vekftp {

class TIdFTP;
class TIdReplyFTP;
class TIdFTPListItems;
class TCatchItems;
class TCollection;

} // namespace vekftp
