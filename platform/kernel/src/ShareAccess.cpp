/*
 * Keeps the share-access bookkeeping for a file. WantedBy reduces an access mask and a share mode
 * to six flags, and Remember stores them on the file object so a later removal knows what to
 * subtract. Count adds them to the SHARE_ACCESS tallies. IoCheckShareAccess tests a new open
 * against those tallies and may count it, IoSetShareAccess starts the tallies afresh from one
 * open, and IoRemoveShareAccess takes one open's share back out.
 */
#include <km/Irp.h>

namespace {

struct Wanted {
  bool read, write, remove;
  bool sharedRead, sharedWrite, sharedDelete;
};

// Execute counts as reading and append counts as writing, so either is enough to set the matching
// flag.
Wanted WantedBy(ACCESS_MASK access, ULONG share) {
  return {(access & (FILE_EXECUTE | FILE_READ_DATA)) != 0,
          (access & (FILE_WRITE_DATA | FILE_APPEND_DATA)) != 0,
          (access & DELETE) != 0,
          (share & FILE_SHARE_READ) != 0,
          (share & FILE_SHARE_WRITE) != 0,
          (share & FILE_SHARE_DELETE) != 0};
}

void Remember(PFILE_OBJECT file, const Wanted& wanted) {
  file->ReadAccess = wanted.read;
  file->WriteAccess = wanted.write;
  file->DeleteAccess = wanted.remove;
  file->SharedRead = wanted.sharedRead;
  file->SharedWrite = wanted.sharedWrite;
  file->SharedDelete = wanted.sharedDelete;
}

void Count(PSHARE_ACCESS share, const Wanted& wanted) {
  share->OpenCount++;
  share->Readers += wanted.read;
  share->Writers += wanted.write;
  share->Deleters += wanted.remove;
  share->SharedRead += wanted.sharedRead;
  share->SharedWrite += wanted.sharedWrite;
  share->SharedDelete += wanted.sharedDelete;
}

}  // namespace

// An open that asks for none of read, write or delete access takes no part in sharing.
NTSTATUS IoCheckShareAccess(ACCESS_MASK DesiredAccess, ULONG DesiredShareAccess, PFILE_OBJECT FileObject,
                            PSHARE_ACCESS ShareAccess, BOOLEAN Update) {
  Wanted wanted = WantedBy(DesiredAccess, DesiredShareAccess);
  Remember(FileObject, wanted);
  if (!wanted.read && !wanted.write && !wanted.remove) return STATUS_SUCCESS;
  ULONG opens = ShareAccess->OpenCount;
  // A new reader conflicts when some counted open did not share read, which shows as SharedRead
  // below OpenCount. An existing reader conflicts when the new open does not share read. For
  // example, with two opens where only one shares read, SharedRead 1 < 2, so a new read is
  // refused.
  if ((wanted.read && ShareAccess->SharedRead < opens) || (wanted.write && ShareAccess->SharedWrite < opens) ||
      (wanted.remove && ShareAccess->SharedDelete < opens) || (ShareAccess->Readers != 0 && !wanted.sharedRead) ||
      (ShareAccess->Writers != 0 && !wanted.sharedWrite) || (ShareAccess->Deleters != 0 && !wanted.sharedDelete)) {
    return STATUS_SHARING_VIOLATION;
  }
  if (Update) Count(ShareAccess, wanted);
  return STATUS_SUCCESS;
}

VOID IoSetShareAccess(ACCESS_MASK DesiredAccess, ULONG DesiredShareAccess, PFILE_OBJECT FileObject,
                      PSHARE_ACCESS ShareAccess) {
  Wanted wanted = WantedBy(DesiredAccess, DesiredShareAccess);
  Remember(FileObject, wanted);
  // Replaces whatever tallies were there, leaving exactly this one open counted.
  if (wanted.read || wanted.write || wanted.remove) {
    *ShareAccess = SHARE_ACCESS{};
    Count(ShareAccess, wanted);
  }
}

VOID IoRemoveShareAccess(PFILE_OBJECT FileObject, PSHARE_ACCESS ShareAccess) {
  // An open with none of the three accesses was never counted, which matches the early returns in
  // the check and the set.
  if (!FileObject->ReadAccess && !FileObject->WriteAccess && !FileObject->DeleteAccess) return;
  ShareAccess->OpenCount--;
  ShareAccess->Readers -= FileObject->ReadAccess;
  ShareAccess->Writers -= FileObject->WriteAccess;
  ShareAccess->Deleters -= FileObject->DeleteAccess;
  ShareAccess->SharedRead -= FileObject->SharedRead;
  ShareAccess->SharedWrite -= FileObject->SharedWrite;
  ShareAccess->SharedDelete -= FileObject->SharedDelete;
}
