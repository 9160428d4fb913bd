-- A one-million-element array filled, then summed.
local a1 = {}
for b1 = 1, 1000000 do
  a1[b1] = b1 * 2
end
local b2 = 0
for b1 = 1, 1000000 do
  b2 = b2 + a1[b1]
end
print(string.format("%.4f", b2))
