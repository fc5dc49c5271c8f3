#pragma once
// Extended ACLs as the replaced platform spells them, on POSIX ACLs
// (libacl). Its ACLs that allow groups to read become POSIX access ACLs:
// an allow entry is an ACL_GROUP entry, reading data is ACL_READ, a group's
// UUID carries its gid, and writing the extended ACL of a file writes its
// access ACL: its owner, owning group and other entries as they are, the
// group entries given in place of any named ones, and the mask over them
// (acl_calc_mask). So set the mode first, then the ACL: a later chmod
// rewrites the mask.
//
// The ordinary libacl calls (acl_init, acl_create_entry, acl_get_permset,
// acl_add_perm, acl_set_permset, acl_set_tag_type, acl_free) are used as
// they are; the overloads below take over where the spellings differ.
#include <sys/acl.h>
#include <sys/types.h>
#include <uuid/uuid.h>

enum ZVExtendedACLType : unsigned
{
    ACL_TYPE_EXTENDED = 0x100,
};
inline constexpr acl_tag_t ACL_EXTENDED_ALLOW = ACL_GROUP;
inline constexpr acl_perm_t ACL_READ_DATA = ACL_READ;

// The UUID that stands for a group: a fixed prefix, then the gid
// (big-endian) in the last four bytes. 0, or -1 with errno.
int mbr_gid_to_uuid(gid_t gid, uuid_t uu);
// The entry's group, from a UUID made by mbr_gid_to_uuid; -1 with EINVAL
// for any other UUID.
int acl_set_qualifier(acl_entry_t entry, uuid_t const uu);
// Replaces the file's extended entries by the acl's (none: the file keeps
// only its mode). 0, or -1 with errno.
int acl_set_file(char const* path, ZVExtendedACLType type, acl_t acl);
