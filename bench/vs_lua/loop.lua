-- A counted loop of 10 million rounds with one multiply-add.
local b2 = 0
for b1 = 1, 10000000 do
  b2 = b1 * 0.5 + b2
end
print(string.format("%.4f", b2))
