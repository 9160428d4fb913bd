// A negative size is refused, not turned into a huge one.
SET ALEN a1, -3
