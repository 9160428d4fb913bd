-- The Collatz steps of every start value from 1 to 300,000, summed.
local b3 = 0
for b1 = 1, 300000 do
  local b2 = b1
  while b2 > 1 do
    if b2 % 2 == 0 then b2 = b2 / 2 else b2 = b2 * 3 + 1 end
    b3 = b3 + 1
  end
end
print(string.format("%.4f", b3))
