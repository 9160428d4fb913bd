-- 100,000 short strings: a number formatted and joined to a text.
local s1 = ""
for b1 = 1, 100000 do
  s1 = string.format("%.0f", b1) .. "abc"
end
print(s1)
