// The mailbox holds at most 1024 elements.
SET ALEN a1, 1024, 128
SET ALEN a2, 1025, 128
