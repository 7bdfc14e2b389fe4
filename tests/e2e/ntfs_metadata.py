"""What an NTFS volume mounted with ntfs-3g keeps about a file besides its bytes, as the tests set
and compare it: the security descriptor (system.ntfs_acl), the DOS attributes (system.ntfs_attrib),
the creation time (system.ntfs_crtime), which ntfs-3g does not list, and the named streams, which
it lists as user.<stream>. On another file system none of the three exists."""

import errno
import os
import struct

SECURITY = "system.ntfs_acl"
ATTRIBUTES = "system.ntfs_attrib"
CREATION_TIME = "system.ntfs_crtime"
UNLISTED = (SECURITY, ATTRIBUTES, CREATION_TIME)

READ_ONLY = 0x1
ARCHIVE = 0x20
NOT_CONTENT_INDEXED = 0x2000


def on_ntfs(path):
    """True when path lies on a volume that keeps NTFS attributes (ntfs-3g)."""
    try:
        os.getxattr(path, ATTRIBUTES, follow_symlinks=False)
        return True
    except OSError:
        return False


def attributes(path):
    return struct.unpack("<I", os.getxattr(path, ATTRIBUTES, follow_symlinks=False))[0]


def set_attributes(path, bits):
    os.setxattr(path, ATTRIBUTES, struct.pack("<I", bits), follow_symlinks=False)


def make_read_only(path):
    """Makes a file read-only as the host and as Windows see it: no write bits, and on NTFS the
    read-only attribute too (ntfs-3g shows every file with mode 0777 and ignores chmod)."""
    os.chmod(path, os.stat(path).st_mode & ~0o222)
    if on_ntfs(path):
        set_attributes(path, attributes(path) | READ_ONLY)


def metadata(path):
    """Every piece of metadata of the file: the unlisted NTFS ones and every listed attribute, by
    name, with their bytes."""
    found = {}
    for name in UNLISTED:
        try:
            found[name] = os.getxattr(path, name, follow_symlinks=False)
        except OSError:
            pass
    for name in os.listxattr(path, follow_symlinks=False):
        try:
            found[name] = os.getxattr(path, name, follow_symlinks=False)
        except OSError as error:
            if error.errno != errno.E2BIG:
                raise
            # A named stream larger than an extended attribute can carry: its size stands in.
            found[name] = f"larger than an extended attribute ({error.strerror})".encode()
    return found


def copy_metadata(source, target):
    """Gives target every attribute of source (shutil's copies leave the unlisted ones out)."""
    for name, value in metadata(source).items():
        os.setxattr(target, name, value, follow_symlinks=False)


def _sid(authority, *subauthorities):
    return (struct.pack("<BB", 1, len(subauthorities)) + authority.to_bytes(6, "big") +
            b"".join(struct.pack("<I", s) for s in subauthorities))


SYSTEM = _sid(5, 18)
ADMINISTRATORS = _sid(5, 32, 544)
USERS = _sid(5, 32, 545)


def security_descriptor(readers=(SYSTEM, ADMINISTRATORS), owner=ADMINISTRATORS, group=SYSTEM):
    """A self-relative security descriptor whose protected access list gives each of readers full
    control, as Windows keeps the answer file and the hives: no one else may open the file."""
    aces = b""
    for sid in readers:
        body = struct.pack("<I", 0x1F01FF) + sid
        aces += struct.pack("<BBH", 0, 0, 4 + len(body)) + body
    acl = struct.pack("<BBHHH", 2, 0, 8 + len(aces), len(readers), 0) + aces
    owner_at = 20
    group_at = owner_at + len(owner)
    acl_at = group_at + len(group)
    control = 0x8000 | 0x1000 | 0x0004  # self-relative, access list protected, and present
    return (struct.pack("<BBHIIII", 1, 0, control, owner_at, group_at, 0, acl_at) + owner +
            group + acl)


def give_private_metadata(path, stream=b"[ZoneTransfer]\r\nZoneId=3\r\n", crtime=130000000000000000,
                          bits=ARCHIVE | NOT_CONTENT_INDEXED):
    """Gives an image's file what Windows gives the answer file or a hive: a security descriptor
    that only SYSTEM and the administrators may open, its own attributes and creation time (an
    image made years ago) and a named stream."""
    os.setxattr(path, SECURITY, security_descriptor(), follow_symlinks=False)
    set_attributes(path, bits)
    os.setxattr(path, CREATION_TIME, struct.pack("<Q", crtime), follow_symlinks=False)
    os.setxattr(path, "user.Zone.Identifier", stream, follow_symlinks=False)
